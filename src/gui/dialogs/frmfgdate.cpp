/*
 * Shows one month in a 6×7 table, Sunday first, and returns the day clicked or entered as
 * "YYYY/MM/DD". DoCalendar fills the grid for a date's month, puts the full date in lblDate_ and
 * the month in gridTag_. stepMonth parses lblDate_ back to move by a month, and chooseDay joins
 * gridTag_ with the cell's day. PickDate runs one shared dialog per session modally and turns the
 * pick into DATEPICKED through DBDateDisp.
 */
#include "gui/dialogs/frmfgdate.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdio>
#include <exception>

#include "core/app/env.h"
#include "core/app/log.h"
#include "core/app/session.h"
#include "core/util/text.h"

namespace kestro::gui {

namespace {
// Table rows; a month spans at most six weeks.
constexpr int kWeeks = 6;

DateTime addMonths(const DateTime& d, int months) {
    // Counting months from year zero lets a signed step carry across years, and the day is then
    // clipped to the new month's length. For example, 2024/01/31 + 1 gives index 24289, so year
    // 2024, month 2 and day min(31, 29) = 29.
    int index = d.year * 12 + (d.month - 1) + months;
    DateTime r = d.dateOnly();
    r.year = index / 12;
    r.month = index % 12 + 1;
    r.day = std::min(d.day, daysInMonth(r.year, r.month));
    return r;
}
}  // namespace

frmFgDate::frmFgDate(Session& session, QWidget* parent) : ModalDialog(parent), session_(session) {
    setObjectName("frmFgDate");
    setWindowTitle(QString::fromUtf8("選取日期"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // &HFF0000 is blue in the BGR order of the colour value.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 255));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);

    Label1_ = new QLabel;
    Label1_->setObjectName("Label1");
    Label1_->setFont(QFont("Tahoma", 18, QFont::Bold));
    Label1_->setAlignment(Qt::AlignCenter);
    imgPrev_ = new QToolButton;
    imgPrev_->setObjectName("imgPrev");
    imgPrev_->setText(QString::fromUtf8("◀"));
    imgNext_ = new QToolButton;
    imgNext_->setObjectName("imgNext");
    imgNext_->setText(QString::fromUtf8("▶"));
    for (QToolButton* b : {imgPrev_, imgNext_}) {
        b->setAutoRaise(true);
        b->setFont(QFont("Tahoma", 16));
        b->setStyleSheet("QToolButton { color: white; }");
        b->setFixedSize(40, 40);
    }
    lblDate_ = new QLabel;
    lblDate_->setObjectName("lblDate");
    lblDate_->setFont(QFont("Tahoma", 12));
    lblDate_->setAlignment(Qt::AlignCenter);
    cmdExit_ = new QPushButton(QString::fromUtf8("離開"));
    cmdExit_->setObjectName("cmdExit");
    cmdExit_->setAutoDefault(false);
    cmdExit_->setMinimumSize(80, 30);

    fgCal_ = new QTableWidget(kWeeks, 7);
    fgCal_->setObjectName("fgCal");
    QStringList days;
    for (const char* d : {"週日", "週一", "週二", "週三", "週四", "週五", "週六"}) days << QString::fromUtf8(d);
    fgCal_->setHorizontalHeaderLabels(days);
    fgCal_->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    fgCal_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    fgCal_->horizontalHeader()->setHighlightSections(false);
    fgCal_->verticalHeader()->hide();
    fgCal_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fgCal_->setSelectionMode(QAbstractItemView::SingleSelection);
    fgCal_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fgCal_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fgCal_->setFont(QFont("Tahoma", 12));
    // Key presses on the table and resizes of its viewport both go to eventFilter.
    fgCal_->installEventFilter(this);
    fgCal_->viewport()->installEventFilter(this);

    auto* top = new QHBoxLayout;
    top->addWidget(imgPrev_);
    top->addWidget(Label1_, 1);
    top->addWidget(imgNext_);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblDate_, 1);
    bottom->addWidget(cmdExit_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(fgCal_, 1);
    layout->addLayout(bottom);
    setFixedSize(420, 360);

    connect(imgPrev_, &QToolButton::clicked, this, [this] { stepMonth(-1, "imgPrev_Click"); });
    connect(imgNext_, &QToolButton::clicked, this, [this] { stepMonth(1, "imgNext_Click"); });
    connect(fgCal_, &QTableWidget::cellClicked, this, [this](int r, int c) { chooseDay(r, c, "fgCal_Click"); });
    connect(cmdExit_, &QPushButton::clicked, this, [this] { reject(); });

    // Opens on today's month, which later runs keep unless they are given a start date.
    DoCalendar(session_.now());
}

frmFgDate& frmFgDate::shared(Session& session, QWidget* parent) {
    static QPointer<frmFgDate> dialog;
    if (dialog && &dialog->session_ != &session) delete dialog;
    if (!dialog) dialog = new frmFgDate(session, parent);
    return *dialog;
}

bool frmFgDate::PickDate(Session& session, QWidget* parent, std::string& picked,
                         const std::optional<std::string>& pvDate) {
    frmFgDate& d = shared(session, parent);
    // DATEPICKED is copied into picked only on true.
    if (!d.PickDate(pvDate)) return false;
    picked = d.DATEPICKED;
    return true;
}

bool frmFgDate::PickDate(const std::optional<std::string>& pvDate) {
    try {
        picked_.clear();
        // Without pvDate the calendar stays on the month last shown; an unreadable pvDate falls
        // back to today.
        if (pvDate) {
            auto d = parseDate(*pvDate);
            DoCalendar(d ? *d : session_.now());
        }
        runModal();
        // Only chooseDay sets picked_, so closing by 離開 or the close button returns false.
        if (picked_.empty()) return false;
        DATEPICKED = kestro::DBDateDisp(session_, picked_);
        return true;
    } catch (const std::exception& e) {
        ShowError(session_, "frmFgDate_PickDate", e);
    }
    return false;
}

void frmFgDate::DoCalendar(const DateTime& date) {
    try {
        // lblDate_ keeps the full date, which stepMonth parses back.
        lblDate_->setText(QString::fromStdString(formatDate(date, "YYYY/MM/DD")));
        DateTime first = date.dateOnly();
        first.day = 1;
        const int days = daysInMonth(first.year, first.month);
        // 1970-01-01 was a Thursday (column 4).
        const int firstColumn = static_cast<int>(((first.serialDay() + 4) % 7 + 7) % 7);

        // clearContents leaves the cells null, and chooseDay treats a null cell as empty.
        fgCal_->clearContents();
        gridTag_ = formatDate(first, "YYYY/MM");
        int row = 0, column = firstColumn, dayRow = 0, dayColumn = 0;
        for (int d = 1; d <= days; ++d) {
            auto* cell = new QTableWidgetItem(QString::number(d));
            cell->setTextAlignment(Qt::AlignCenter);
            fgCal_->setItem(row, column, cell);
            if (d == date.day) dayRow = row, dayColumn = column;
            // Row and column advance only when another day follows, so row ends on the last day's
            // row. For example, 31 days starting in column 5 put day 31 in row 5, which gives six
            // week rows.
            if (d < days && ++column == 7) column = 0, ++row;
        }
        // Five rows unless the last day reaches the sixth.
        weekRows_ = row == kWeeks - 1 ? 6 : 5;

        // When Calendar starts with C in either case, the year comes from rocYear; otherwise it is
        // first.year.
        const bool roc = !session_.env.Calendar.empty() && toUpper(session_.env.Calendar.substr(0, 1)) == "C";
        const int year = roc ? first.rocYear() : first.year;
        Label1_->setText(QString::number(year) + QString::fromUtf8("年 ") + QString::number(first.month) +
                         QString::fromUtf8("月"));
        sizeRows();
        // The given date's day becomes current, so Enter picks it at once.
        fgCal_->setCurrentCell(dayRow, dayColumn);
    } catch (const std::exception& e) {
        ShowError(session_, "DoCalendar", e);
    }
}

void frmFgDate::sizeRows() {
    // The sixth week row only shows in a month that reaches it.
    fgCal_->setRowHidden(kWeeks - 1, weekRows_ < kWeeks);
    // The visible rows share the viewport height evenly, and each is kept at least 1 px tall.
    const int height = fgCal_->viewport()->height() / weekRows_;
    for (int r = 0; r < kWeeks; ++r) fgCal_->setRowHeight(r, std::max(height, 1));
}

void frmFgDate::chooseDay(int row, int column, const char* tag) {
    try {
        const QTableWidgetItem* cell = fgCal_->item(row, column);
        // Blank cells and row -1 (nothing current) pick nothing.
        if (row < 0 || !cell || cell->text().isEmpty()) return;
        char day[8];
        // The day is padded to two digits, so "2024/03" + "/" + "05".
        std::snprintf(day, sizeof day, "%02d", cell->text().toInt());
        lblDate_->setText(QString::fromStdString(gridTag_ + "/" + day));
        // picked_ is taken from the label, the same text the operator sees.
        picked_ = lblDate_->text().toStdString();
        accept();
    } catch (const std::exception& e) {
        // Picks made with the Enter key pass a null tag, and their errors are not shown.
        if (tag) ShowError(session_, tag, e);
    }
}

void frmFgDate::stepMonth(int months, const char* tag) {
    try {
        auto shown = parseDate(lblDate_->text().toStdString());
        // An unreadable label is reported as a type mismatch, and the month stays as it is.
        if (!shown) throw Error(kErrTypeMismatch, "Type mismatch");
        DoCalendar(addMonths(*shown, months));
    } catch (const std::exception& e) {
        ShowError(session_, tag, e);
    }
}

bool frmFgDate::eventFilter(QObject* watched, QEvent* event) {
    // Rows are resized on every viewport resize, so the visible weeks fill the table.
    if (watched == fgCal_->viewport() && event->type() == QEvent::Resize) sizeRows();
    if (watched == fgCal_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Return or Enter picks the current cell and is consumed; other keys reach the table.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            chooseDay(fgCal_->currentRow(), fgCal_->currentColumn(), nullptr);
            return true;
        }
    }
    return ModalDialog::eventFilter(watched, event);
}

}  // namespace kestro::gui
