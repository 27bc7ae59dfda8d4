// The operator's commands on the pages against a real PostgreSQL: the
// per-store log, item codes, the re-export of a date and the invoice export,
// and the export buttons' refusal while the service runs.
#include <QCheckBox>
#include <QLineEdit>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <filesystem>

#include "core/app/operator.h"
#include "core/db/connect.h"
#include "core/export/orders/reexport.h"
#include "core/items/itemcodes.h"
#include "core/util/datetime.h"
#include "gui/datafixpage.h"
#include "gui/dialogs/frmsure.h"
#include "gui/guioperator.h"
#include "gui/invoicepage.h"
#include "gui/otherpage.h"
#include "gui/servicepage.h"
#include "gui/settingspage.h"
#include "gui/widgets.h"
#include "gui_fixture.h"
#include "support/pgdb.h"
#include "support/xlsdump.h"

namespace fs = std::filesystem;

namespace kestro::test {
namespace {

std::vector<QString> noWaitBoxes(gui::fmKestro& w) {
    std::vector<QString> texts;
    for (gui::frmSure* b : w.findChildren<gui::frmSure*>("frmSureNoWait"))
        texts.push_back(b->findChild<QLabel*>("elaMsg")->text());
    return texts;
}

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(folder)) found.push_back(e.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

// A head office with its schema, a data folder, the clock on 2016-05-07.
class CommandsTest : public ::testing::Test {
protected:
    CommandsTest() {
        session.setClock([] { return at(2016, 5, 7, 4, 0, 0); });
        hqx.load("hqx_schema.sql");
        data = pf.makeDataFolder();
    }
    ~CommandsTest() override { wf.reset(); }

    gui::fmKestro& open() { return wf->open(); }
    ScriptedDialogs& dialogs() { return wf->dialogs; }
    // Dialogs that answer every command that asks (A001, 2016/05/06,
    // items.csv), with what they were asked cleared, and A001 in the
    // invoice page's list.
    ScriptedDialogs& answerEveryDialog(gui::fmKestro& w) {
        ScriptedDialogs& d = dialogs();
        d.sures.clear();
        d.dateStarts.clear();
        d.storeDialogs = 0;
        d.fileFilters.clear();
        d.dates = {"2016/05/06"};
        d.stores = {"A001"};
        d.storeGrid = std::vector<std::string>{"A001"};
        d.file = QString::fromStdString(pf.file("items.csv"));
        child<QTableWidget>(w, "fgStore")->setRowCount(1);
        child<QTableWidget>(w, "fgStore")->setItem(0, 0, new QTableWidgetItem("A001"));
        return d;
    }
    std::string items() const {
        return hqx.scalar("select string_agg(itemname || '=' || itemcode, ' ' order by itemid) from menuitem");
    }

    ProgramFolder pf;

    Session& session = pf.session;
    PgDatabase hqx{"HQX"};
    std::string data;
    std::unique_ptr<WindowFixture> wf = std::make_unique<WindowFixture>(session);
};

TEST_F(CommandsTest, EveryExportButtonIsRefusedWhileTheServiceRuns) {
    writeBytes(pf.file("items.csv"), big5("品名,代碼\r\n滷肉飯,Z9\r\n"));
    hqx.exec(
        "INSERT INTO menuitem (itemname, itemcode) VALUES ('滷肉飯', 'A2');"
        "INSERT INTO PaymentLog (PaymentNo, SendFlag) VALUES ('P1', '');");
    gui::fmKestro& w = open();
    child<QLineEdit>(w, "txtInvDateB")->setText("2016/05/01");
    child<QLineEdit>(w, "txtInvDateE")->setText("2016/05/06");
    w.cmdStart_Click();
    w.waitForEngine();
    ASSERT_TRUE(w.scheduler().running());

    const std::vector<std::pair<const char*, QPushButton*>> buttons = {
        {"cmdExportData", child<QPushButton>(w, "cmdExportData")},
        {"cmdGenPayFile", child<QPushButton>(w, "cmdGenPayFile")},
        {"cmdImportItem", child<QPushButton>(w, "cmdImportItem")},
        {"cmdSelectStore", child<QPushButton>(w, "cmdSelectStore")},
        {"cmdExportInv", child<QPushButton>(w, "cmdExportInv")},
    };
    for (const auto& [name, button] : buttons) {
        SCOPED_TRACE(name);
        // Every dialog would answer, so only the refusal stops the command.
        ScriptedDialogs& d = answerEveryDialog(w);

        button->click();

        ASSERT_EQ(d.sures.size(), 1u);
        EXPECT_EQ(d.sures[0].message, "請先暫停服務");
        EXPECT_EQ(d.sures[0].title, "");
        EXPECT_TRUE(d.sures[0].okOnly);
        EXPECT_TRUE(d.dateStarts.empty());
        EXPECT_EQ(d.storeDialogs, 0);
        EXPECT_TRUE(d.fileFilters.empty());
        EXPECT_EQ(child<QTableWidget>(w, "fgStore")->rowCount(), 1);
        EXPECT_TRUE(child<QTabWidget>(w, "tabPage")->isEnabled());
    }
    EXPECT_TRUE(namesIn(data).empty());
    EXPECT_EQ(items(), "滷肉飯=A2");
    EXPECT_EQ(hqx.scalar("select SendFlag from PaymentLog"), "");
}

// The service starts by itself two minutes after the window opens, also
// while a command's dialog is open: the command is then refused after it.
TEST_F(CommandsTest, AnImportWhoseFileDialogOutlivedTheAutomaticStartIsRefused) {
    writeBytes(pf.file("items.csv"), big5("品名,代碼\r\n滷肉飯,Z9\r\n"));
    hqx.exec("INSERT INTO menuitem (itemname, itemcode) VALUES ('滷肉飯', 'A2');");
    gui::fmKestro& w = open();
    ScriptedDialogs& d = dialogs();
    d.file = QString::fromStdString(pf.file("items.csv"));
    d.whileOpen = [&w] {
        w.cmdStart_Click();
        w.waitForEngine();
    };

    child<QPushButton>(w, "cmdImportItem")->click();

    ASSERT_TRUE(w.scheduler().running());
    ASSERT_EQ(d.sures.size(), 1u);
    EXPECT_EQ(d.sures[0].message, "請先暫停服務");
    EXPECT_TRUE(d.imports.empty());
    EXPECT_EQ(items(), "滷肉飯=A2");
    EXPECT_TRUE(child<QTabWidget>(w, "tabPage")->isEnabled());
}

// A window whose service never started connects to the head office for each
// command. When it cannot, the command stops before any dialog that lists
// from the head office (the import's file comes first), and the status bar
// says why on whichever page the button is.
TEST_F(CommandsTest, WithoutTheHeadOfficeACommandStopsAndSaysWhy) {
    writeBytes(pf.file("items.csv"), big5("品名,代碼\r\n滷肉飯,Z9\r\n"));
    pf.setParam("DBPort", "1");  // nothing listens there
    gui::fmKestro& w = open();
    auto* fgLog = child<QTableWidget>(w, "fgSysLog");
    const std::vector<std::pair<const char*, size_t>> commands = {
        {"cmdExportData", 0}, {"cmdImportItem", 1}, {"cmdGenPayFile", 0}, {"cmdSelectStore", 0}, {"cmdExportInv", 0}};
    for (const auto& [name, fileDialogs] : commands) {
        SCOPED_TRACE(name);
        ScriptedDialogs& d = answerEveryDialog(w);
        const int rows = fgLog->rowCount();

        child<QPushButton>(w, name)->click();

        EXPECT_TRUE(d.dateStarts.empty());
        EXPECT_EQ(d.storeDialogs, 0);
        EXPECT_EQ(d.fileFilters.size(), fileDialogs);
        EXPECT_TRUE(d.imports.empty());
        EXPECT_EQ(child<gui::FloodBar>(w, "elaMsg")->text(), "連線POS主機資料庫失敗!(總部資料庫:HQX)");
        ASSERT_EQ(fgLog->rowCount(), rows + 1);
        EXPECT_EQ(fgLog->item(rows, 1)->text(), "連線");
        EXPECT_EQ(fgLog->item(rows, 2)->text(), "連線POS主機資料庫失敗!(總部資料庫:HQX)");
        EXPECT_TRUE(child<QTabWidget>(w, "tabPage")->isEnabled());
    }
    EXPECT_TRUE(namesIn(data).empty());
}

TEST_F(CommandsTest, ViewLogOpensTheStoresFileOfTheDay) {
    const std::string inData = data + "/LOG/20160506/S01_20160506.txt";
    const std::string inProg = pf.path() + "/20160506/S01_20160506.txt";
    struct Case {
        const char* what;
        bool started;
        bool logFolder;                  // data/LOG exists
        std::vector<std::string> files;  // present before the click
        std::string store;
        std::string opened;  // the file handed to the desktop, or none
        QString status;
    } cases[] = {
        {"before the first start", false, true, {inData}, "S01", "", ""},
        {"the file in the data folder's LOG", true, true, {inData}, "S01", inData, ""},
        {"missing for that store", true, true, {inData}, "S02", "", "LOG檔案不存在"},
        {"no LOG folder: the program folder", true, false, {inProg}, "S01", inProg, ""},
        {"a store code leading elsewhere", true, true, {inData}, "../20160506/S01", "", "LOG檔案不存在"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(data + "/LOG");
        fs::remove_all(pf.path() + "/20160506");
        if (c.logFolder) fs::create_directories(data + "/LOG");
        for (const std::string& f : c.files) {
            fs::create_directories(fs::path(f).parent_path());
            writeBytes(f, "log\r\n");
        }
        // The window before goes first, and its engine with it.
        wf.reset();
        session.mainConn.reset();
        wf = std::make_unique<WindowFixture>(session);
        gui::fmKestro& w = open();
        if (c.started) session.mainConn = std::make_shared<Connection>();
        dialogs().dates = {"2016/05/06"};
        dialogs().stores = {c.store};
        child<gui::FloodBar>(w, "elaMsg")->clear();

        child<QPushButton>(w, "cmdViewLog")->click();

        if (!c.started) {
            EXPECT_FALSE(dialogs().anyAsked());
        } else {
            ASSERT_EQ(dialogs().dateStarts.size(), 1u);
            EXPECT_EQ(dialogs().dateStarts[0], std::optional<std::string>("2016/05/07"));  // today
        }
        if (c.opened.empty())
            EXPECT_TRUE(dialogs().logs.empty());
        else
            EXPECT_EQ(dialogs().logs, std::vector<QString>{QString::fromStdString(c.opened)});
        EXPECT_EQ(child<gui::FloodBar>(w, "elaMsg")->text(), c.status);
    }
    wf.reset();
    session.mainConn.reset();
}

// With the data folder box empty, "LOG" is the current folder's.
TEST_F(CommandsTest, ViewLogWithAnEmptyDataFolderLooksUnderTheCurrentFolder) {
    TempDir current;
    const std::string inCurrent = current.path() + "/LOG/20160506/S01_20160506.txt";
    fs::create_directories(fs::path(inCurrent).parent_path());
    writeBytes(inCurrent, "log\r\n");
    const fs::path before = fs::current_path();
    fs::current_path(current.path());
    session.mainConn = std::make_shared<Connection>();
    gui::fmKestro& w = open();
    child<QLineEdit>(w, "txtDir")->setText("");
    dialogs().dates = {"2016/05/06"};
    dialogs().stores = {"S01"};
    child<gui::FloodBar>(w, "elaMsg")->clear();

    child<QPushButton>(w, "cmdViewLog")->click();

    fs::current_path(before);
    EXPECT_EQ(dialogs().logs, std::vector<QString>{QString::fromStdString(inCurrent)});
    EXPECT_EQ(child<gui::FloodBar>(w, "elaMsg")->text(), "");
    // Whatever the engine still reads (the status page) is done first.
    w.waitForEngine();
    session.mainConn.reset();
}

TEST_F(CommandsTest, ViewLogCancelledEndsWithoutAWord) {
    session.mainConn = std::make_shared<Connection>();
    gui::fmKestro& w = open();
    for (bool cancelDate : {true, false}) {
        dialogs().dates = {cancelDate ? std::nullopt : std::optional<std::string>("2016/05/06")};
        dialogs().stores = {std::nullopt};
        child<gui::FloodBar>(w, "elaMsg")->clear();
        child<QPushButton>(w, "cmdViewLog")->click();
        EXPECT_EQ(dialogs().storeDialogs, cancelDate ? 0 : 1);
        EXPECT_TRUE(dialogs().logs.empty());
        EXPECT_EQ(child<gui::FloodBar>(w, "elaMsg")->text(), "");
    }
    // Whatever the engine still reads (the status page) is done first.
    w.waitForEngine();
    session.mainConn.reset();
}

TEST_F(CommandsTest, PickAnItemAndSetItsCodeOnEveryRowOfTheName) {
    hqx.exec(
        "INSERT INTO menuitem (itemname, itemcode) VALUES ('珍珠奶茶', 'B1'), ('珍珠奶茶', 'B1'), "
        "('珍珠奶茶', ''), ('奶油餐包', ''), ('滷肉飯', 'A2');");
    gui::fmKestro& w = open();
    // Before the service's first start there is no head office to ask.
    child<QPushButton>(w, "cmdSelectItem")->click();
    EXPECT_EQ(child<gui::FloodBar>(w, "elaMsg")->text(), "請先啟請服務");
    EXPECT_FALSE(dialogs().anyAsked());
    ASSERT_TRUE(ConnectServer(session, "HQX", session.mainConn));

    child<QLineEdit>(w, "txtItemName")->setText(" 奶 ");
    dialogs().pick = "珍珠奶茶";
    dialogs().answers = {QString("C9")};
    child<QPushButton>(w, "cmdSelectItem")->click();
    std::sort(dialogs().listed.begin(), dialogs().listed.end());
    EXPECT_EQ(dialogs().listed, (std::vector<std::string>{"奶油餐包", "珍珠奶茶"}));
    ASSERT_EQ(dialogs().inputs.size(), 1u);
    EXPECT_EQ(dialogs().inputs[0].head, "請輸入新的代碼");
    EXPECT_EQ(child<gui::FloodBar>(w, "elaMsg")->text(), "[珍珠奶茶]的代碼為B1");
    EXPECT_EQ(child<QLineEdit>(w, "txtItemName")->text(), "珍珠奶茶");
    EXPECT_EQ(child<QLineEdit>(w, "txtItemCode")->text(), "C9");

    // Cancelled at the confirmation: the table and both boxes stay.
    dialogs().sureAnswers = {false};
    child<QPushButton>(w, "cmdUpdateItemCode")->click();
    ASSERT_EQ(dialogs().sures.size(), 1u);
    EXPECT_EQ(dialogs().sures[0].message, "你確定要將[珍珠奶茶]的代碼改為C9");
    EXPECT_EQ(dialogs().sures[0].title, "訊息視窗");
    EXPECT_FALSE(dialogs().sures[0].okOnly);
    EXPECT_EQ(items(), "珍珠奶茶=B1 珍珠奶茶=B1 珍珠奶茶= 奶油餐包= 滷肉飯=A2");
    EXPECT_EQ(child<QLineEdit>(w, "txtItemName")->text(), "珍珠奶茶");
    EXPECT_EQ(child<QLineEdit>(w, "txtItemCode")->text(), "C9");
    EXPECT_TRUE(noWaitBoxes(w).empty());

    // Confirmed: all three rows of the name, the count said, the boxes emptied.
    child<QPushButton>(w, "cmdUpdateItemCode")->click();
    EXPECT_EQ(items(), "珍珠奶茶=C9 珍珠奶茶=C9 珍珠奶茶=C9 奶油餐包= 滷肉飯=A2");
    EXPECT_EQ(noWaitBoxes(w), std::vector<QString>{"修改完成!\r\n共更新3筆資料"});
    EXPECT_EQ(child<QLineEdit>(w, "txtItemName")->text(), "");
    EXPECT_EQ(child<QLineEdit>(w, "txtItemCode")->text(), "");
    EXPECT_TRUE(child<QTabWidget>(w, "tabPage")->isEnabled());

    // The checks before anything is asked.
    struct Case {
        const char* name;
        const char* code;
        QString says;
    } cases[] = {
        {"", "C9", "請先選擇一個單品"},
        {"珍珠奶茶", " ", "請先輸入單品的代碼"},
        {"奶茶", "C9", "你選擇的單品不存在"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says.toStdString());
        dialogs().sures.clear();
        child<QLineEdit>(w, "txtItemName")->setText(c.name);
        child<QLineEdit>(w, "txtItemCode")->setText(c.code);
        child<QPushButton>(w, "cmdUpdateItemCode")->click();
        EXPECT_EQ(child<gui::FloodBar>(w, "elaMsg")->text(), c.says);
        EXPECT_TRUE(dialogs().sures.empty());
    }
    EXPECT_EQ(items(), "珍珠奶茶=C9 珍珠奶茶=C9 珍珠奶茶=C9 奶油餐包= 滷肉飯=A2");
    // Whatever the engine still reads (the status page) is done first.
    w.waitForEngine();
    session.mainConn.reset();
}

TEST_F(CommandsTest, ImportsTheChosenFile) {
    hqx.exec("INSERT INTO menuitem (itemname, itemcode) VALUES ('珍珠奶茶', 'B1'), ('滷肉飯', 'A2');");
    writeBytes(pf.file("items.csv"), big5("品名,代碼\r\n珍珠奶茶, D4 \r\n\r\n滷肉飯,\r\n"));
    gui::fmKestro& w = open();
    // No file chosen: nothing happens.
    child<QPushButton>(w, "cmdImportItem")->click();
    ASSERT_EQ(dialogs().fileFilters, std::vector<QString>{"單品資料(*.csv)"});
    EXPECT_EQ(items(), "珍珠奶茶=B1 滷肉飯=A2");

    // Before the first start the command connects to the head office itself.
    dialogs().file = QString::fromStdString(pf.file("items.csv"));
    child<QPushButton>(w, "cmdImportItem")->click();
    EXPECT_EQ(items(), "珍珠奶茶=D4 滷肉飯=A2");
    EXPECT_EQ(child<gui::FloodBar>(w, "elaMsg")->text(), "處理完畢");
    ASSERT_EQ(dialogs().imports.size(), 1u);
    EXPECT_EQ(dialogs().imports[0].count("names"), 1);
    EXPECT_TRUE(dialogs().imports[0].unmatched.empty());

    // The summary names what menuitem does not hold.
    writeBytes(pf.file("items.csv"), big5("品名,代碼\r\n無此品,Z1\r\n滷肉飯,A3\r\n"));
    child<QPushButton>(w, "cmdImportItem")->click();
    ASSERT_EQ(dialogs().imports.size(), 2u);
    EXPECT_EQ(dialogs().imports[1].count("lines"), 2);
    EXPECT_EQ(dialogs().imports[1].count("names"), 1);
    EXPECT_EQ(dialogs().imports[1].unmatched, std::vector<std::string>{"無此品"});

    // A file the import cannot finish.
    writeBytes(pf.file("items.csv"), big5("品名,代碼\r\n珍珠奶茶\r\n"));
    child<QPushButton>(w, "cmdImportItem")->click();
    EXPECT_EQ(noWaitBoxes(w), std::vector<QString>{"處理失敗"});
    EXPECT_EQ(child<gui::FloodBar>(w, "elaMsg")->text(), "處理失敗");
    EXPECT_EQ(dialogs().imports.size(), 2u);  // no summary of a file not applied
    EXPECT_TRUE(child<QTabWidget>(w, "tabPage")->isEnabled());
    // Whatever the engine still reads (the status page) is done first.
    w.waitForEngine();
    session.mainConn.reset();
}

TEST_F(CommandsTest, TheUnmatchedListIsEditedOnTheSelectedRowAndSaved) {
    writeBytes(pf.file("ItemErr.csv"), big5("品名,代碼\r\n紅豆麵包,\r\n奶油餐包,\r\n"));
    gui::fmKestro& w = open();
    QTableWidget* grid = child<QTableWidget>(w, "fgItemErr");
    ASSERT_EQ(grid->rowCount(), 2);
    auto cell = [&](int r, int c) { return grid->item(r, c)->text().toStdString(); };

    // No row selected: nothing happens, nothing is asked.
    for (QPushButton* b : {child<QPushButton>(w, "cmdSetItemCode"), child<QPushButton>(w, "cmdClearItemCode"),
                           child<QPushButton>(w, "cmdRemoveItemCode")})
        b->click();
    EXPECT_TRUE(dialogs().inputs.empty());
    EXPECT_EQ(grid->rowCount(), 2);

    grid->selectRow(1);
    dialogs().answers = {QString("B0001-長代碼")};
    child<QPushButton>(w, "cmdSetItemCode")->click();
    EXPECT_EQ(cell(1, 1), "B0001-長代碼");
    EXPECT_GE(grid->columnWidth(0), grid->fontMetrics().horizontalAdvance("奶油餐包"));
    dialogs().answers = {std::nullopt};  // keypad left without confirming
    child<QPushButton>(w, "cmdSetItemCode")->click();
    EXPECT_EQ(cell(1, 1), "B0001-長代碼");

    grid->selectRow(0);
    dialogs().answers = {QString("A1")};
    child<QPushButton>(w, "cmdSetItemCode")->click();
    child<QPushButton>(w, "cmdSave")->click();
    EXPECT_EQ(readBytes(pf.file("ItemErr.csv")), big5("品名,代碼\r\n紅豆麵包,A1\r\n奶油餐包,B0001-長代碼\r\n"));

    grid->selectRow(1);
    child<QPushButton>(w, "cmdClearItemCode")->click();
    EXPECT_EQ(cell(1, 1), "");
    grid->selectRow(0);
    child<QPushButton>(w, "cmdRemoveItemCode")->click();
    ASSERT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(cell(0, 0), "奶油餐包");
    child<QPushButton>(w, "cmdSave")->click();
    EXPECT_EQ(readBytes(pf.file("ItemErr.csv")), big5("品名,代碼\r\n奶油餐包,\r\n"));

    // A list emptied saves nothing: the file keeps its rows.
    grid->selectRow(0);
    child<QPushButton>(w, "cmdRemoveItemCode")->click();
    EXPECT_EQ(grid->rowCount(), 0);
    child<QPushButton>(w, "cmdSave")->click();
    EXPECT_EQ(readBytes(pf.file("ItemErr.csv")), big5("品名,代碼\r\n奶油餐包,\r\n"));
}

// The store-day A001 / 2016-05-06, and A002 on the same store database.
class ReExportTest : public ::testing::Test {
protected:
    ReExportTest() {
        session.setClock([] { return at(2016, 5, 7, 4, 0, 0); });
        world.hqx.exec("INSERT INTO store (StoreID, compno, zoneno, listno, StoreName) VALUES ('A002', '" +
                       world.store.name() + "', '1', 2, '台中門市');");
    }
    ~ReExportTest() override { wf.reset(); }
    std::string erplog() const {
        return world.hqx.scalar(
            "select string_agg(StoreID || '=' || Remark || '/' || ExportCount, ' ' "
            "order by StoreID) from erplog");
    }
    size_t archives() const {
        size_t n = 0;
        for (const auto& e : fs::recursive_directory_iterator(world.data)) n += e.path().extension() == ".zip";
        return n;
    }

    StoreDayWorld world{"rex"};

    Session& session = world.session;
    std::unique_ptr<WindowFixture> wf = std::make_unique<WindowFixture>(session);
};

TEST_F(ReExportTest, NoStoreChosenRegeneratesEveryStoreOfTheDate) {
    gui::fmKestro& w = wf->open();
    ScriptedDialogs& d = wf->dialogs;
    // Started once (the bookkeeping table is made then), then paused.
    w.cmdStart_Click();
    w.waitForEngine();
    w.cmdStop_Click();
    ASSERT_FALSE(w.scheduler().running());
    world.hqx.exec(
        "INSERT INTO erplog (StoreID, OPDate, ExportCount, Remark) VALUES "
        "('A001', '2016-05-06', 1, 'OK'), ('A002', '2016-05-06', 1, 'OK'), ('A001', '2016-05-05', 1, 'OK');");

    // A date without ERPLog rows: nothing is generated, and it says so.
    d.dates = {"2016/05/04"};
    d.stores = {std::nullopt};
    child<QPushButton>(w, "cmdExportData")->click();
    EXPECT_EQ(erplog(), "A001=OK/1 A001=OK/1 A002=OK/1");
    EXPECT_EQ(archives(), 0u);
    EXPECT_EQ(child<gui::FloodBar>(w, "elaMsg")->text(), "轉檔完成");

    d.dates = {"2016/05/06"};
    d.stores = {std::nullopt};  // the store dialog closed: every store
    child<QPushButton>(w, "cmdExportData")->click();
    EXPECT_EQ(d.storeDialogs, 2);
    EXPECT_EQ(d.dateStarts.back(), std::nullopt);
    EXPECT_EQ(world.hqx.scalar("select string_agg(StoreID || '=' || Remark || '/' || ExportCount, ' ' order by "
                               "StoreID) from erplog where opdate = '2016-05-06'"),
              "A001=OK/2 A002=OK/2");
    EXPECT_EQ(world.hqx.scalar("select Remark || '/' || ExportCount from erplog where opdate = '2016-05-05'"), "OK/1");
    EXPECT_GT(archives(), 0u);
    EXPECT_EQ(child<gui::FloodBar>(w, "elaMsg")->text(), "轉檔完成");
    EXPECT_TRUE(child<QTabWidget>(w, "tabPage")->isEnabled());

    // One store chosen: only that one.
    d.dates = {"2016/05/06"};
    d.stores = {"A002"};
    child<QPushButton>(w, "cmdExportData")->click();
    EXPECT_EQ(world.hqx.scalar("select string_agg(StoreID || '=' || Remark || '/' || ExportCount, ' ' order by "
                               "StoreID) from erplog where opdate = '2016-05-06'"),
              "A001=OK/2 A002=OK/3");

    // Orders only: no store dialog.
    child<QCheckBox>(w, "chkExportPO")->setChecked(true);
    d.dates = {"2016/05/06"};
    child<QPushButton>(w, "cmdExportData")->click();
    EXPECT_EQ(d.storeDialogs, 3);
    EXPECT_EQ(child<gui::FloodBar>(w, "elaMsg")->text(), "轉檔完成");
    // Whatever the engine still reads (the status page) is done first.
    w.waitForEngine();
    session.mainConn.reset();
}

// A head-office link that the server dropped while the window sat idle looks
// open; it is tried before the dialogs, and a new one serves the command.
TEST_F(ReExportTest, ALinkTheServerDroppedIsFoundBeforeTheDialogs) {
    gui::fmKestro& w = wf->open();
    ScriptedDialogs& d = wf->dialogs;
    w.cmdStart_Click();
    w.waitForEngine();
    w.cmdStop_Click();
    world.hqx.exec("INSERT INTO erplog (StoreID, OPDate, ExportCount, Remark) VALUES ('A001', '2016-05-06', 1, 'OK');");
    ASSERT_TRUE(session.mainConn && session.mainConn->isOpen());
    world.hqx.exec(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = 'HQX' AND pid <> "
        "pg_backend_pid();");
    ASSERT_TRUE(session.mainConn->isOpen());  // it cannot know yet

    d.dates = {"2016/05/06"};
    d.stores = {"A001"};
    child<QPushButton>(w, "cmdExportData")->click();
    EXPECT_EQ(d.storeDialogs, 1);
    EXPECT_EQ(world.hqx.scalar("select Remark || '/' || ExportCount from erplog where StoreID = 'A001'"), "OK/2");
    EXPECT_EQ(child<gui::FloodBar>(w, "elaMsg")->text(), "轉檔完成");
    // Whatever the engine still reads (the status page) is done first.
    w.waitForEngine();
    session.mainConn.reset();
}

// The automatic start while the date dialog is open: the re-export is refused
// once the dialogs close, and the day is not sent again.
TEST_F(ReExportTest, AReExportWhoseDialogsOutlivedTheAutomaticStartIsRefused) {
    gui::fmKestro& w = wf->open();
    ScriptedDialogs& d = wf->dialogs;
    w.cmdStart_Click();
    w.waitForEngine();
    w.cmdStop_Click();
    world.hqx.exec("INSERT INTO erplog (StoreID, OPDate, ExportCount, Remark) VALUES ('A001', '2016-05-06', 1, 'OK');");
    d.dates = {"2016/05/06"};
    d.stores = {"A001"};
    d.whileOpen = [&w] {
        w.cmdStart_Click();
        w.waitForEngine();
    };

    child<QPushButton>(w, "cmdExportData")->click();

    ASSERT_TRUE(w.scheduler().running());
    EXPECT_EQ(d.storeDialogs, 1);
    ASSERT_EQ(d.sures.size(), 1u);
    EXPECT_EQ(d.sures[0].message, "請先暫停服務");
    EXPECT_EQ(world.hqx.scalar("select Remark || '/' || ExportCount from erplog where StoreID = 'A001' and "
                               "opdate = '2016-05-06'"),
              "OK/1");
    EXPECT_EQ(archives(), 0u);
    w.cmdStop_Click();
    // Whatever the engine still reads (the status page) is done first.
    w.waitForEngine();
    session.mainConn.reset();
}

// A store-day that fails is said in the grid and the status bar, not only in
// Kestro.ERR, and the status bar no longer says "轉檔完成".
TEST_F(ReExportTest, AFailedStoreDayIsSaidInTheGridAndTheStatusBar) {
    gui::fmKestro& w = wf->open();
    ScriptedDialogs& d = wf->dialogs;
    w.cmdStart_Click();
    w.waitForEngine();
    w.cmdStop_Click();
    world.hqx.exec("INSERT INTO erplog (StoreID, OPDate, ExportCount, Remark) VALUES ('A001', '2016-05-06', 1, 'OK');");
    world.store.exec("ALTER TABLE orderi RENAME TO orderi_gone;");
    auto* grid = child<QTableWidget>(w, "fgSysLog");
    const int before = grid->rowCount();

    d.dates = {"2016/05/06"};
    d.stores = {"A001"};
    child<QPushButton>(w, "cmdExportData")->click();
    const std::string said = "重轉未完成: 轉出 0 個店日, 失敗 1 個店日, 無法連線分店 0 家,請查看 Kestro.ERR";
    std::vector<std::string> rows;
    for (int r = before; r < grid->rowCount(); ++r)
        rows.push_back(grid->item(r, 1)->text().toStdString() + ": " + grid->item(r, 2)->text().toStdString());
    // The failed day with its store, date and reason, then the command's summary.
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "資料轉出: 轉出失敗A001-2016-05-06: ERROR: relation \"orderi\" does not exist; Error while "
                        "executing the query",
                        "資料轉出: " + said}));
    EXPECT_EQ(child<gui::FloodBar>(w, "elaMsg")->text().toStdString(), said);
    EXPECT_EQ(world.hqx.scalar("select Remark from erplog where opdate = '2016-05-06'"), "轉檔錯誤");

    // Mended, the same day goes out and nothing more is said.
    world.store.exec("ALTER TABLE orderi_gone RENAME TO orderi;");
    d.dates = {"2016/05/06"};
    d.stores = {"A001"};
    child<QPushButton>(w, "cmdExportData")->click();
    EXPECT_EQ(grid->item(grid->rowCount() - 1, 2)->text().toStdString(), "已轉出A001-2016-05-06 的資料");
    EXPECT_EQ(child<gui::FloodBar>(w, "elaMsg")->text(), "轉檔完成");
    // Whatever the engine still reads (the status page) is done first.
    w.waitForEngine();
    session.mainConn.reset();
}

TEST(ReExportSummary, SaysWhatDidNotGoOut) {
    using W = ReExportRequest::What;
    const struct {
        long exported, failed, unreachable;
        const char* stopped;
        bool refused;
        W what;
        std::string said;
    } cases[] = {
        {3, 0, 0, "", false, W::Days, ""},
        {2, 1, 1, "", false, W::Days, "重轉未完成: 轉出 2 個店日, 失敗 1 個店日, 無法連線分店 1 家,請查看 Kestro.ERR"},
        {1, 0, 0, "no catalog", false, W::Days,
         "重轉中途停止: 轉出 1 個店日, 失敗 0 個店日, 無法連線分店 0 家,請查看 Kestro.ERR"},
        {0, 0, 0, "", true, W::Days, "分店不在分店資料中,本次沒有轉出任何資料"},
        {0, 1, 0, "", false, W::OrdersOnly, "訂單重轉未完成,請查看 Kestro.ERR"},
    };
    for (const auto& c : cases) {
        Report r;
        r.add("store-days", c.exported);
        for (long i = 0; i < c.failed; ++i) r.failed.push_back({"A001", "2016/05/06", "x"});
        for (long i = 0; i < c.unreachable; ++i) r.unreachable.push_back({"A002", "2016/05/06", "x"});
        if (*c.stopped) r.stopAt(Report::Stop::Error, c.stopped);
        if (c.refused) r.refused.push_back({"Z999", "", "not in table store"});
        EXPECT_EQ(reExportSummary(r, c.what), c.said) << c.said;
    }
}

// The window's operator, looked at each time the engine reports progress.
class ProgressWatch : public Operator {
public:
    ProgressWatch(gui::fmKestro& w) : w_(w), inner_(w.guiOperator()) { w.session.setOperator(this); }
    ~ProgressWatch() override { w_.session.setOperator(&inner_); }
    void logRow(const std::string& t, const std::string& type, const std::string& m) override {
        inner_.logRow(t, type, m);
    }
    void status(const std::string& m, bool flash) override { inner_.status(m, flash); }
    bool confirm(const std::string& m, const std::string& t, bool okOnly) override {
        return inner_.confirm(m, t, okOnly);
    }
    void notice(const std::string& m, int seconds) override { inner_.notice(m, seconds); }
    void errorBox(const std::string& text) override { inner_.errorBox(text); }
    void yield() override { inner_.yield(); }
    void beep() override { inner_.beep(); }
    void progress(int n, int total, const std::string& day) override {
        inner_.progress(n, total, day);
        // Looked at on the window's thread, once what the engine sent has arrived.
        QMetaObject::invokeMethod(
            &w_,
            [this] {
                auto* bar = child<QProgressBar>(w_, "passProgress");
                seen.push_back(child<QLabel>(w_, "lblProgress")->text().toStdString() + " [" +
                               std::to_string(bar->value()) + "/" + std::to_string(bar->maximum()) +
                               (bar->isHidden() ? " hidden]" : "]"));
            },
            Qt::BlockingQueuedConnection);
    }
    std::vector<std::string> seen;

private:
    gui::fmKestro& w_;
    gui::GuiOperator& inner_;
};

TEST_F(ReExportTest, TheStatusBarFollowsTheStoreDaysAndTheIdleClockTellsTheNextPass) {
    gui::fmKestro& w = wf->open();
    ScriptedDialogs& d = wf->dialogs;
    w.cmdStart_Click();
    w.waitForEngine();
    ASSERT_TRUE(w.scheduler().running());
    // Idle under a running service: the next daily pass, tomorrow's once today's minute is past.
    w.scheduler().setDailyTime("05:30");
    w.TimerStart_Timer();
    w.waitForEngine();
    EXPECT_EQ(child<QLabel>(w, "lblNext")->text(), "下次轉檔 05/07 05:30");
    EXPECT_NE(w.trayToolTip().indexOf("下次轉檔: 2016/05/07 05:30"), -1) << w.trayToolTip().toStdString();
    w.scheduler().setDailyTime("03:00");
    w.TimerStart_Timer();
    w.waitForEngine();
    EXPECT_EQ(child<QLabel>(w, "lblNext")->text(), "下次轉檔 05/08 03:00");
    w.cmdStop_Click();
    EXPECT_EQ(child<QLabel>(w, "lblNext")->text(), "");

    world.hqx.exec(
        "INSERT INTO erplog (StoreID, OPDate, ExportCount, Remark) VALUES "
        "('A001', '2016-05-06', 1, 'OK'), ('A002', '2016-05-06', 1, 'OK');");
    ProgressWatch watch(w);
    d.dates = {"2016/05/06"};
    d.stores = {std::nullopt};
    child<QPushButton>(w, "cmdExportData")->click();
    EXPECT_EQ(watch.seen, (std::vector<std::string>{"分店 1/2 · 2016/05/06 [1/2]", "分店 2/2 · 2016/05/06 [2/2]"}));
    EXPECT_TRUE(child<QProgressBar>(w, "passProgress")->isHidden());
    EXPECT_TRUE(child<QLabel>(w, "lblProgress")->isHidden());
    // Whatever the engine still reads (the status page) is done first.
    w.waitForEngine();
    session.mainConn.reset();
}

// The invoice store S01 of tests/fixtures/invoice, the clock on 2026-04-10.
class InvoiceCommandTest : public ::testing::Test {
protected:
    InvoiceCommandTest() {
        session.setClock([] { return at(2026, 4, 10, 9, 30, 0); });
        hqx.load("hqx_schema.sql");
        store.load("store_schema.sql");
        store.load("invoice/store.sql");
        hqx.exec("INSERT INTO store (StoreID, compno) VALUES ('S01', '" + store.name() + "');");
        data = pf.makeDataFolder();
    }
    ~InvoiceCommandTest() override { wf.reset(); }

    ProgramFolder pf;

    Session& session = pf.session;
    PgDatabase hqx{"HQX"};
    PgDatabase store{PgDatabase::uniqueName("ginv")};
    std::string data;
    std::unique_ptr<WindowFixture> wf = std::make_unique<WindowFixture>(session);
};

TEST_F(InvoiceCommandTest, WritesTheRangeFilesOrTheWorkbook) {
    gui::fmKestro& w = wf->open();
    ScriptedDialogs& d = wf->dialogs;
    child<QCheckBox>(w, "chkUseInvE")->setChecked(false);

    d.storeGrid = std::vector<std::string>{"S01"};
    child<QPushButton>(w, "cmdSelectStore")->click();
    ASSERT_EQ(child<QTableWidget>(w, "fgStore")->rowCount(), 1);

    // The date boxes take the picked day on a double click; a closed picker leaves them.
    d.dates = {"2026/03/05", "2026/03/05", std::nullopt};
    QTest::mouseDClick(child<QLineEdit>(w, "txtInvDateB"), Qt::LeftButton);
    QTest::mouseDClick(child<QLineEdit>(w, "txtInvDateE"), Qt::LeftButton);
    QTest::mouseDClick(child<QLineEdit>(w, "txtInvDateE"), Qt::LeftButton);
    EXPECT_EQ(d.dateStarts, (std::vector<std::optional<std::string>>(3, std::nullopt)));
    EXPECT_EQ(child<QLineEdit>(w, "txtInvDateB")->text(), "2026/03/05");
    EXPECT_EQ(child<QLineEdit>(w, "txtInvDateE")->text(), "2026/03/05");

    child<QPushButton>(w, "cmdExportInv")->click();
    EXPECT_EQ(namesIn(data), std::vector<std::string>{"11503_12345678pos2.04"});
    EXPECT_EQ(readBytes(data + "/11503_12345678pos2.04"),
              crlfBig5(readBytes(fixture("invoice/golden/files/11503_12345678pos2.04"))));
    EXPECT_EQ(noWaitBoxes(w), std::vector<QString>{"發票檔已轉出!!"});
    EXPECT_TRUE(child<QTabWidget>(w, "tabPage")->isEnabled());

    fs::remove(data + "/11503_12345678pos2.04");
    child<QCheckBox>(w, "chkUseInvE")->click();
    ASSERT_TRUE(child<QCheckBox>(w, "chkUseInvE")->isChecked());
    child<QPushButton>(w, "cmdExportInv")->click();
    const std::string book = formatDate(session.now(), "YYYYMMDD") + ".xls";
    ASSERT_EQ(namesIn(data), std::vector<std::string>{book});
    EXPECT_NE(xlsDump(data + "/" + book).find("AE00000007"), std::string::npos);

    // The range the wrong way round is refused before anything is written.
    fs::remove(data + "/" + book);
    child<QLineEdit>(w, "txtInvDateB")->setText("2026/03/31");
    child<QLineEdit>(w, "txtInvDateE")->setText("2026/03/01");
    child<QPushButton>(w, "cmdExportInv")->click();
    EXPECT_EQ(child<gui::FloodBar>(w, "elaMsg")->text(), "發票開立日期錯誤-起日小於迄日");
    EXPECT_TRUE(namesIn(data).empty());
    // Whatever the engine still reads (the status page) is done first.
    w.waitForEngine();
    session.mainConn.reset();
}

}  // namespace
}  // namespace kestro::test
