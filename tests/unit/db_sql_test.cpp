// The database layer's texts: connection strings, dialect rule, date
// literals and the bookkeeping statements of both dialects. No server is
// needed, which is how the SQL Server side is checked at all.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "core/app/env.h"
#include "core/app/ini.h"
#include "core/app/system.h"
#include "core/db/bookkeeping.h"
#include "core/db/connection.h"
#include "core/util/codec.h"
#include "core/util/fileio.h"
#include "core/util/text.h"
#include "core/app/settings.h"
#include "core/db/connect.h"
#include "core/db/dialect.h"
#include "core/app/session.h"
#include "core/db/codes.h"
#include "support/testenv.h"

using namespace kestro;

namespace {

// Both provider and string pairs are rows that DetectionRule shows yield a dialect, so the
// dereference has a value; the PostgreSQL side is picked by the driver string, the SQL Server side
// by the provider.
void useDialect(Session& session, bool pg) {
    dialect(session) = *dialectFor(pg ? "MSDASQL" : "SQLOLEDB", pg ? "DRIVER={PostgreSQL Unicode};" : "");
}

}  // namespace

// The rule the rows show: a connection string naming PostgreSQL in any case, past its first
// character, gives PG_SQL whatever the provider; otherwise a provider like "SQLOLEDB" or
// "sqloledb.1" gives MS_SQL, and anything else, such as "SQLOLE" or MSDASQL with another driver,
// gives no dialect.
TEST(DbDialect, DetectionRule) {
    struct Case {
        const char* provider;
        const char* conn;
        const char* type;  // "" = no dialect
    } cases[] = {
        {"MSDASQL", "DRIVER={PostgreSQL Unicode};DATABASE=HQX;SERVER=X;PORT=5432;UID=IDSA;PWD=5038;", "PG_SQL"},
        {"MSDASQL", "driver={postgresql ansi};", "PG_SQL"},
        // Only after the first character.
        {"MSDASQL", "PostgreSQL;", ""},
        {"SQLOLEDB", "DRIVER={FreeTDS};DATABASE=HQX;SERVER=X;PORT=1433;UID=IDSA;PWD=5038;", "MS_SQL"},
        {"sqloledb.1", "DRIVER={ODBC Driver 18 for SQL Server};", "MS_SQL"},
        // The string wins over the provider.
        {"SQLOLEDB", "DRIVER={PostgreSQL Unicode};", "PG_SQL"},
        {"MSDASQL", "DRIVER={FreeTDS};", ""},
        {"SQLOLE", "", ""},
    };
    // The trace names the provider and string of a failing row; a missing dialect is compared as
    // the empty type.
    for (const auto& c : cases) {
        auto d = dialectFor(c.provider, c.conn);
        SCOPED_TRACE(std::string(c.provider) + " / " + c.conn);
        EXPECT_EQ(d ? d->DBType : "", c.type);
    }
    // Both dialects quote dates with a single quote; they differ in the now function and in the
    // statement that reads the last generated row number.
    auto pg = *dialectFor("MSDASQL", "DRIVER={PostgreSQL Unicode};");
    EXPECT_EQ(pg.DateQuote, "'");
    EXPECT_EQ(pg.NowFunc, "now()");
    EXPECT_EQ(pg.NewRNoSQL, " SELECT lastval() AS NewRNo ");
    auto ms = *dialectFor("SQLOLEDB", "");
    EXPECT_EQ(ms.DateQuote, "'");
    EXPECT_EQ(ms.NowFunc, "getDate()");
    EXPECT_EQ(ms.NewRNoSQL, " SELECT @@IDENTITY AS 'NewRNo' ");
}

// QuotDate turns blanks, non-dates and impossible dates into the bare NULL keyword, unquoted. A
// valid value is padded to 'YYYY/MM/DD HH:MM:SS', a missing time becomes 00:00:00, and fractions
// are dropped, not rounded: ".997" stays at second 59.
TEST(DbDialect, QuotDateForms) {
    Session session;
    useDialect(session, true);
    struct Case {
        const char* value;
        const char* literal;
    } cases[] = {
        {"", "NULL"},
        {"   ", "NULL"},
        {"not a date", "NULL"},
        {"2024/02/30", "NULL"},
        {"2024/5/6", "'2024/05/06 00:00:00'"},
        {"2024-05-06", "'2024/05/06 00:00:00'"},
        {"2024-05-06 13:05:09", "'2024/05/06 13:05:09'"},
        {"2024-05-06 23:59:59.997", "'2024/05/06 23:59:59'"},
        {"2024/5/6 7:08", "'2024/05/06 07:08:00'"},
    };
    for (const auto& c : cases) EXPECT_EQ(QuotDate(session, c.value), c.literal) << c.value;
}

TEST(DbSettings, DefaultsAndOverrides) {
    test::TempDir dir;
    Session session;
    session.env.IniFile = dir.file("Kestro.INI");
    // Cleared so a password exported in the test's own environment does not hide the default.
    unsetenv("KESTRO_DB_PASSWORD");

    DbSettings s = readDbSettings(session);
    // With no INI, the server is the computer's name in uppercase.
    EXPECT_EQ(s.server, toUpper(computerName()));
    EXPECT_EQ(s.provider, "POSTGRES");
    EXPECT_EQ(s.user, "IDSA");
    EXPECT_EQ(s.password, "5038");
    EXPECT_EQ(s.port, "5432");
    EXPECT_EQ(s.driver, "PostgreSQL Unicode");
    EXPECT_EQ(connectionStringFor(s, "HQX"), "DRIVER={PostgreSQL Unicode};DATABASE=HQX;SERVER=" +
                                                 toUpper(computerName()) + ";PORT=5432;UID=IDSA;PWD=5038;");

    // Section names match in any case ("PARAM" and "Param"); the server is uppercased, and
    // choosing the "sql" provider also switches the default port to 1433 and the driver to
    // FreeTDS.
    WriteIni(session.env.IniFile, "PARAM", "DataSource", "pos-db.local");
    WriteIni(session.env.IniFile, "Param", "DBProvider", "sql");
    reloadSettings(session);
    s = readDbSettings(session);
    EXPECT_EQ(s.server, "POS-DB.LOCAL");
    EXPECT_EQ(s.provider, "SQL");
    EXPECT_EQ(s.port, "1433");
    EXPECT_EQ(s.driver, "FreeTDS");
    EXPECT_EQ(connectionStringFor(s, "S01"),
              "DRIVER={FreeTDS};DATABASE=S01;SERVER=POS-DB.LOCAL;PORT=1433;UID=IDSA;PWD=5038;");

    // Explicit INI keys win over the defaults that follow from the provider.
    WriteIni(session.env.IniFile, "PARAM", "DBUser", "kestro");
    WriteIni(session.env.IniFile, "PARAM", "DBPassword", "from-ini");
    WriteIni(session.env.IniFile, "PARAM", "DBPort", "11433");
    WriteIni(session.env.IniFile, "PARAM", "ODBCDriver", "ODBC Driver 18 for SQL Server");
    reloadSettings(session);
    s = readDbSettings(session);
    EXPECT_EQ(s.user, "kestro");
    EXPECT_EQ(s.password, "from-ini");
    EXPECT_EQ(s.port, "11433");
    EXPECT_EQ(s.driver, "ODBC Driver 18 for SQL Server");

    // The environment's password wins over the INI's and is picked up without a reload. In the
    // string it is braced because of the ";", and its "}" is doubled: "a;b}c" becomes "{a;b}}c}".
    setenv("KESTRO_DB_PASSWORD", "a;b}c", 1);
    s = readDbSettings(session);
    EXPECT_EQ(s.password, "a;b}c");
    // A value that cannot stand bare is braced; the usual ones never are.
    EXPECT_EQ(connectionStringFor(s, "HQX"),
              "DRIVER={ODBC Driver 18 for SQL Server};DATABASE=HQX;SERVER=POS-DB.LOCAL;"
              "PORT=11433;UID=kestro;PWD={a;b}}c};");
    unsetenv("KESTRO_DB_PASSWORD");

    // An unknown provider is kept as written, but connectionStringFor then yields empty text.
    WriteIni(session.env.IniFile, "PARAM", "DBProvider", "ORACLE");
    reloadSettings(session);
    s = readDbSettings(session);
    EXPECT_EQ(s.provider, "ORACLE");
    EXPECT_EQ(connectionStringFor(s, "HQX"), "");
}

// The password: the service's credential first, then the environment,
// then Kestro.INI, each read as written, blanks and all.
TEST(DbSettings, ThePasswordComesFromTheCredentialTheEnvironmentOrTheIniAsWritten) {
    // Two folders: one for Kestro.INI and one used as the credentials directory.
    test::TempDir dir, creds;
    Session session;
    session.env.IniFile = dir.file("Kestro.INI");
    unsetenv("KESTRO_DB_PASSWORD");
    // Both variables are cleared first so each row sees only the sources it sets.
    unsetenv("CREDENTIALS_DIRECTORY");
    struct Case {
        const char* what;
        const char* ini;         // the DBPassword line's value, as written after "="
        const char* env;         // KESTRO_DB_PASSWORD, or null
        const char* credential;  // $CREDENTIALS_DIRECTORY/db-password, or null
        std::string expected;
    } cases[] = {
        {"none: the default", nullptr, nullptr, nullptr, "5038"},
        {"blanks in the INI", " pw ", nullptr, nullptr, " pw "},
        {"in quotes in the INI", "\" pw \"", nullptr, nullptr, " pw "},
        {"the environment before the INI", "ini", " env ", nullptr, " env "},
        {"the credential before both", "ini", "env", " cred \n", " cred "},
        {"an empty credential counts as none", "ini", "env", "", "env"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A row without an INI value writes an empty file, so the previous row's DBPassword does
        // not linger.
        test::writeBytes(session.env.IniFile, c.ini ? std::string("[PARAM]\r\nDBPassword=") + c.ini + "\r\n" : "");
        reloadSettings(session);
        if (c.env) setenv("KESTRO_DB_PASSWORD", c.env, 1);
        if (c.credential) {
            test::writeBytes(creds.file("db-password"), c.credential);
            setenv("CREDENTIALS_DIRECTORY", creds.path().c_str(), 1);
        }
        EXPECT_EQ(readDbSettings(session).password, c.expected);
        // Both are unset after each row so no row's sources leak into the next.
        unsetenv("KESTRO_DB_PASSWORD");
        unsetenv("CREDENTIALS_DIRECTORY");
    }
}

// The two settings differ only in provider, port and driver, so each catalog name is checked
// against both quoting rules side by side.
TEST(DbSettings, CatalogsAreNamedAsEachDriverReadsThemOrRefused) {
    DbSettings pg;
    pg.server = "DB";
    pg.provider = "POSTGRES";
    pg.user = "IDSA";
    pg.password = "5038";
    pg.port = "5432";
    pg.driver = "PostgreSQL Unicode";
    DbSettings ms = pg;
    ms.provider = "SQL";
    ms.port = "1433";
    ms.driver = "FreeTDS";
    struct Case {
        std::string catalog;
        const char* pgDatabase;  // the DATABASE value; nullptr: refused
        const char* msDatabase;
        const char* problem;  // for PostgreSQL
    } cases[] = {
        {"S01", "S01", "S01", ""},
        // PostgreSQL keeps braces as part of the name; a bare '}' is plain there.
        {"c}d", "c}d", "{c}}d}", ""},
        {"a;b", nullptr, "{a;b}", "needs braces, which the PostgreSQL driver keeps as part of the name"},
        {"{e", nullptr, "{{e}", "needs braces, which the PostgreSQL driver keeps as part of the name"},
        // No name would reach the login's own database.
        {"", nullptr, nullptr, "no catalog name"},
        {"  ", nullptr, nullptr, "no catalog name"},
        {"S\t1", nullptr, nullptr, "holds a control character"},
        {std::string("S\0"
                     "1",
                     3),
         nullptr, nullptr, "holds a control character"},
    };
    // Builds the whole expected string from the settings; a null database means the name is
    // refused and the string is empty.
    auto expected = [](const char* database, const DbSettings& s) {
        return database ? "DRIVER={" + s.driver + "};DATABASE=" + database + ";SERVER=DB;PORT=" + s.port +
                              ";UID=IDSA;PWD=5038;"
                        : std::string();
    };
    // Given to the driver beside the string, which stays as it is.
    EXPECT_EQ(driverOptionsFor(pg),
              "CommLog=0;Debug=0;UseDeclareFetch=0;pqopt={options='-c standard_conforming_strings=on -c jit=off'};");
    EXPECT_EQ(driverOptionsFor(ms), "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.catalog);
        EXPECT_EQ(catalogProblem(pg, c.catalog), c.problem);
        // For SQL Server only whether a problem is reported is checked, not its wording.
        EXPECT_EQ(catalogProblem(ms, c.catalog).empty(), c.msDatabase != nullptr);
        EXPECT_EQ(connectionStringFor(pg, c.catalog), expected(c.pgDatabase, pg));
        EXPECT_EQ(connectionStringFor(ms, c.catalog), expected(c.msDatabase, ms));
    }
}

// withoutRefusedSetting removes the "-c name=value" that the server message calls unrecognized
// from the pqopt options and returns what is left for a second try. It returns empty text when the
// name is not one of the options exactly ("ji" does not match "jit") or the message reports any
// other failure.
TEST(DbSettings, ASettingTheServerRefusesIsLeftOutOfTheStartUpOptions) {
    const std::string opts = "UseDeclareFetch=0;pqopt={options='-c standard_conforming_strings=on -c jit=off'};";
    const struct {
        std::string message;
        std::string expected;
    } cases[] = {
        {"connection to server failed: FATAL:  unrecognized configuration parameter \"jit\"",
         "UseDeclareFetch=0;pqopt={options='-c standard_conforming_strings=on'};"},
        {"FATAL:  unrecognized configuration parameter \"standard_conforming_strings\"",
         "UseDeclareFetch=0;pqopt={options='-c jit=off'};"},
        // Not one of ours, or another failure: no second try.
        {"FATAL:  unrecognized configuration parameter \"work_mem\"", ""},
        {"FATAL:  unrecognized configuration parameter \"ji\"", ""},
        {"FATAL:  password authentication failed for user \"IDSA\"", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(withoutRefusedSetting(opts, c.message), c.expected) << c.message;
    // Options with no pqopt part have nothing to remove, so no second try is offered.
    EXPECT_EQ(withoutRefusedSetting("UseDeclareFetch=0;", "unrecognized configuration parameter \"jit\""), "");
}

// On PostgreSQL the type is compared as upper(CodeType) against the uppercased type; on SQL Server
// it is compared as written. The code value is trimmed and its single quotes are doubled.
TEST(DbStatements, CodeLookupPerDialect) {
    EXPECT_EQ(codeDscpSql("StoreNo", "S01", true),
              "Select *  from xxCODE  WHERE upper(CodeType) = 'STORENO'   AND Code = 'S01'");
    EXPECT_EQ(codeDscpSql("StoreNo", "S01", false),
              "Select *  from xxCODE  WHERE CodeType = 'StoreNo'   AND Code = 'S01'");
    EXPECT_EQ(codeDscpSql("Brand", " O'Neil ", false),
              "Select *  from xxCODE  WHERE CodeType = 'Brand'   AND Code = 'O''Neil'");
}

// Column types differ by dialect (IDENTITY and money against serial and numeric), while the two
// index statements are the same for both.
TEST(DbStatements, ERPLogCreatePerDialect) {
    EXPECT_EQ(erpLogCreateSql(false),
              " CREATE TABLE ERPLog ( RNo int IDENTITY (1, 1) NOT NULL , StoreID nvarchar (12)  NULL  ,"
              " OPDate datetime null  ,  LastDate datetime NULL   , ExportCount int null  , RecCount int null  ,"
              " CheckAmt money null  , LastTxnTime datetime NULL  , Remark nvarchar (40)  NULL  ,"
              " FileDate datetime NULL , CONSTRAINT [PKeyUCardLog] PRIMARY KEY ([RNo]) ) ");
    EXPECT_EQ(erpLogCreateSql(true),
              " CREATE TABLE ERPLog ( RNo serial PRIMARY KEY , StoreID varchar (12)  NULL  , OPDate date NULL  ,"
              " LastDate timestamp NULL , ExportCount integer NULL , RecCount integer NULL  ,"
              " CheckAmt numeric(15,4) NULL , LastTxnTime timestamp NULL  , Remark varchar (40)  NULL  ,"
              " filedate timestamp NULL )");
    EXPECT_EQ(erpLogIndexSql(), (std::vector<std::string>{" CREATE INDEX idx_ERPLog1 ON ERPLog (OPDate) ",
                                                          " CREATE INDEX idx_ERPLog2 ON ERPLog (StoreID, OPDate) "}));
}

// The last argument picks PostgreSQL when true, as in the other statement builders.
TEST(DbStatements, ERPItemAndUpgradesPerDialect) {
    EXPECT_EQ(erpItemCreateSql(true),
              "CREATE TABLE ERP_Item ( RNo serial PRIMARY KEY  , ItemCode varchar (20)  NULL ,"
              " ItemName varchar (40)  NULL , price1  numeric(15,4) NULL, price2  numeric(15,4) NULL ,"
              " price3  numeric(15,4) NULL, Remark varchar (40)  NULL , StoreID varchar (12)  NULL ,"
              " FileDate timestamp NULL , UpdDate timestamp NULL  ) ");
    // SQL Server has neither serial nor a timestamp that holds a date.
    EXPECT_EQ(erpItemCreateSql(false),
              "CREATE TABLE ERP_Item ( RNo int IDENTITY (1, 1) NOT NULL , ItemCode nvarchar (20)  NULL ,"
              " ItemName nvarchar (40)  NULL , price1  numeric(15,4) NULL, price2  numeric(15,4) NULL ,"
              " price3  numeric(15,4) NULL, Remark nvarchar (40)  NULL , StoreID nvarchar (12)  NULL ,"
              " FileDate datetime NULL , UpdDate datetime NULL , CONSTRAINT [PKeyERP_Item] PRIMARY KEY ([RNo]) ) ");
    EXPECT_EQ(erpItemIndexSql(), (std::vector<std::string>{" CREATE INDEX idx_ERP_Item_Code ON ERP_Item (ItemCode) ",
                                                           " CREATE INDEX idx_ERP_Item_Name ON ERP_Item (ItemName) "}));
    EXPECT_EQ(updateDbSql(true), std::vector<std::string>{"ALTER TABLE xxcode ALTER code TYPE character varying(20)"});
    // SQL Server: only a narrower column, in its own type, its nullability kept.
    const std::vector<std::string> widen = updateDbSql(false);
    ASSERT_EQ(widen.size(), 4u);
    EXPECT_EQ(widen[0],
              "IF EXISTS (SELECT 1 FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = 'xxcode' AND COLUMN_NAME = "
              "'code' AND DATA_TYPE = 'varchar' AND CHARACTER_MAXIMUM_LENGTH BETWEEN 1 AND 19 AND IS_NULLABLE = "
              "'YES') ALTER TABLE xxcode ALTER COLUMN code varchar(20) NULL");
    EXPECT_EQ(widen[3],
              "IF EXISTS (SELECT 1 FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = 'xxcode' AND COLUMN_NAME = "
              "'code' AND DATA_TYPE = 'nvarchar' AND CHARACTER_MAXIMUM_LENGTH BETWEEN 1 AND 19 AND IS_NULLABLE = "
              "'NO') ALTER TABLE xxcode ALTER COLUMN code nvarchar(20) NOT NULL");
    // The pair holds the SendFlag statement first and the SendTime statement second; only
    // PostgreSQL writes ADD COLUMN.
    auto pg = matIoFieldSql(true);
    EXPECT_EQ(pg.first, "ALTER TABLE PO_H ADD COLUMN SendFlag timestamp NULL");
    EXPECT_EQ(pg.second, "ALTER TABLE PO_H ADD COLUMN SendTime varchar (150) NULL");
    auto ms = matIoFieldSql(false);
    EXPECT_EQ(ms.first, "ALTER TABLE PO_H ADD SendFlag datetime NULL ");
    EXPECT_EQ(ms.second, "ALTER TABLE PO_H ADD SendTime nvarchar (150) NULL ");
}

// Each dialect runs in a fresh session and folder, so one pass's log cannot satisfy the other's
// check.
TEST(DbStatements, ERPItemIsCreatedInTheDialectOfTheConnection) {
    for (bool pg : {true, false}) {
        SCOPED_TRACE(pg ? "PG_SQL" : "MS_SQL");
        test::TempDir dir;
        Session session;
        // The log is sent into the temporary folder so it can be read back below.
        session.env.LogFile = dir.file("Kestro.LOG");
        useDialect(session, pg);
        // Without a connection the statement fails, and the log shows which one was meant.
        EXPECT_FALSE(AddTable_ERP_Item(session));
        // Without a connection the call fails, and the log line holding " : ", the statement and
        // CRLF shows which dialect's statement was tried; the log is decoded through fromAnsi
        // first.
        EXPECT_EQ(fromAnsi(test::readBytes(dir.file("Kestro.LOG"))).find(" : " + erpItemCreateSql(pg) + "\r\n") !=
                      std::string::npos,
                  true);
    }
}

// OPDate is padded as QuotDate pads it, an empty LastDate becomes NULL, the counts start at 0,
// text gets doubled single quotes, and FileDate takes the dialect's now function; the second half
// reuses the record under the other dialect.
TEST(DbStatements, ERPLogInsertPerDialect) {
    Session session;
    ERPLogRecord rec;
    rec.StoreID = "S01";
    rec.OPDate = "2024/5/6";
    rec.Remark = "";
    useDialect(session, false);
    EXPECT_EQ(erpLogInsertSql(session, rec),
              "INSERT INTO ERPLog (  StoreID,  OPDate,  LastDate,  ExportCount,  RecCount,  CheckAmt, "
              " LastTxnTime,  Remark,  FileDate  ) VALUES ( 'S01', '2024/05/06 00:00:00', NULL, 0, 0, 0, NULL, '', "
              "getDate()) ");
    rec.StoreID = "O'Neil";
    rec.LastDate = "2024-05-07 05:00:12";
    rec.ExportCount = 3;
    rec.CheckAmt = -12.5;
    rec.Remark = "轉檔錯誤";
    useDialect(session, true);
    EXPECT_EQ(erpLogInsertSql(session, rec),
              "INSERT INTO ERPLog (  StoreID,  OPDate,  LastDate,  ExportCount,  RecCount,  CheckAmt, "
              " LastTxnTime,  Remark,  FileDate  ) VALUES ( 'O''Neil', '2024/05/06 00:00:00', "
              "'2024/05/07 05:00:12', 3, 0, -12.5, NULL, '轉檔錯誤', now()) ");
}

// A driver's message may echo the connection text: the password goes where
// that text holds it, and nowhere else, so a one-letter password does not
// mask that letter all through the message (and so show itself).
TEST(Redact, ThePasswordIsMaskedWhereTheConnectionTextHoldsIt) {
    const std::string cs = "DRIVER={PostgreSQL Unicode};DATABASE=HQX;SERVER=db;PORT=5432;UID=IDSA;PWD=e;";
    // A message without the connection text or a PWD key is left whole, even though it holds the
    // letter "e".
    EXPECT_EQ(redact("password authentication failed for user \"IDSA\"", cs),
              "password authentication failed for user \"IDSA\"");
    // The whole connection text is replaced as a unit before any key is masked.
    EXPECT_EQ(redact("could not connect with " + cs + " (retry)", cs),
              "could not connect with (connection string) (retry)");
    EXPECT_EQ(redact("bad option in UID=IDSA;PWD=e;PORT=1", cs), "bad option in UID=IDSA;PWD=****;PORT=1");
    // A braced value is masked up to its closing brace, with "}}" read as part of the value, and
    // the key matches in any case.
    EXPECT_EQ(redact("pwd={a;b}}c} there", cs), "pwd=**** there");
    EXPECT_EQ(redact("ends with PWD=secret", cs), "ends with PWD=****");
}

// A driver setting the driver manager would choke on (a folder, a missing
// library) is refused before it is given to it.
TEST(DriverSetting, OnlyARegisteredDriverOrADriverLibraryIsUsed) {
    // Non-empty text means refused: a folder, a library path that does not exist, an unregistered
    // name and an empty setting all fail.
    EXPECT_NE(driverProblem("/"), "");
    EXPECT_NE(driverProblem("/no/such/libdriver.so"), "");
    EXPECT_NE(driverProblem("No Such Driver"), "");
    EXPECT_NE(driverProblem(""), "");
    EXPECT_EQ(driverProblem("PostgreSQL Unicode"), "");  // registered by scripts/setup
    // The library rows run only where the file is on this machine, so other architectures do not
    // fail.
    for (const char* lib :
         {"/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so", "/usr/lib/aarch64-linux-gnu/odbc/psqlodbcw.so"})
        if (FileExists(lib)) {
            EXPECT_EQ(driverProblem(lib), "") << lib;
        }
}
