#pragma once
#include "core/app/session.h"
// frmFgDate: the modal month calendar from which the operator picks one date.
#include <optional>
#include <string>

#include "core/util/datetime.h"
#include "gui/dialogs/modaldialog.h"

class QLabel;
class QPushButton;
class QTableWidget;
class QToolButton;

namespace kestro::gui {

class frmFgDate : public ModalDialog {
    Q_OBJECT
    Session& session_;

public:
    explicit frmFgDate(Session& session, QWidget* parent = nullptr);

    // The one calendar the program keeps; it opens where the last use left it.
    static frmFgDate& shared(Session& session, QWidget* parent);
    // Opens on pvDate's month (today's when it is not a date; the last month
    // shown when absent); true with the date in the Calendar style in picked.
    static bool PickDate(Session& session, QWidget* parent, std::string& picked,
                         const std::optional<std::string>& pvDate = {});

    // On this dialog: true when a date was picked; DATEPICKED then holds it.
    bool PickDate(const std::optional<std::string>& pvDate = {});
    // Draws the month of date and marks its day.
    void DoCalendar(const DateTime& date);

    // The picked date, by DBDateDisp in the Calendar style.
    std::string DATEPICKED;

    // The controls and the calendar's state, for the window's tests.
    QTableWidget* grid() const { return fgCal_; }
    QLabel* title() const { return Label1_; }
    QLabel* dateLabel() const { return lblDate_; }
    QToolButton* prevButton() const { return imgPrev_; }
    QToolButton* nextButton() const { return imgNext_; }
    QPushButton* exitButton() const { return cmdExit_; }
    const std::string& shownMonth() const { return gridTag_; }  // "YYYY/MM"
    int weekRows() const { return weekRows_; }                  // 5 or 6: the rows the height is shared by

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void chooseDay(int row, int column, const char* tag);
    void stepMonth(int months, const char* tag);
    void sizeRows();

    QLabel* Label1_;
    QToolButton* imgPrev_;
    QToolButton* imgNext_;
    QLabel* lblDate_;
    QPushButton* cmdExit_;
    QTableWidget* fgCal_;

    std::string gridTag_;  // the month shown, "YYYY/MM"
    std::string picked_;   // the window's tag: the pick until the caller reads it
    int weekRows_ = 6;
};

}  // namespace kestro::gui
