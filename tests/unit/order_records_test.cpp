// The customer order records as pure functions: whole records compared.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/export/orders/order_records.h"
#include "core/util/error.h"

namespace kestro {
namespace {

// An order with every field set, which each test changes only where its case needs.
PoOrder sample() {
    PoOrder o;
    o.orderNo = "PO0001";
    o.orderType = "2";
    o.payType = "10";
    o.vipno = "0912345678";
    o.custName = "王小明";
    o.orderDate = "2024/01/29";
    o.fileDate = "2024/01/28 09:08:07";
    o.shipDate = "2024/02/01";
    o.shipTime = "14:30";
    o.shipTerm = "1";
    o.shipCustName = "王太太";
    o.shipTel = "0222";
    o.tel = "0233";
    o.shipAddr = "台北";
    o.addr = "新北";
    o.remark = "少糖";
    o.userId = "U01";
    o.status = "已付訂";
    o.payedAmt = 500;
    return o;
}

// Each lookup ignores its argument and returns a fixed text. An empty text stands for a lookup
// that finds nothing.
PoLookups lookups(std::string typeDscp, std::string clerk, std::string termStore = "S99") {
    PoLookups l;
    l.orderTypeDscp = [typeDscp](const std::string&) { return typeDscp; };
    l.clerkName = [clerk](const std::string&) { return clerk; };
    l.shipTermStore = [termStore](const std::string&) { return termStore; };
    return l;
}

// The two-digit pay type replaces the first two characters of the member number. The order date
// takes the time of fileDate, and the ship time gets "00" seconds. Ship term 1 gives the store
// passed in, not the looked-up one. The paid 500 appears as the total and again in the pay-type-10
// column.
TEST(OrderRecords, HeaderWholeRecord) {
    EXPECT_EQ(orderHeaderRecord(sample(), "S01", lookups("蛋糕", "陳店長")).text(),
              "H||S01||PO0001||1012345678||王小明||20240129090807||20240201143000||1||2||1||S01||王太太,王小明||"
              "0222,0233||台北,新北||500||0||500||0||0||0||0||0||蛋糕-少糖|-|陳店長||S||||||0");
}

// Each case applies its change to a fresh sample and compares the whole record.
TEST(OrderRecords, HeaderFieldsThatFollowTheOrder) {
    struct Case {
        const char* what;
        void (*change)(PoOrder&);
        std::string typeDscp, clerk;
        std::string expected;
    } cases[] = {
        {"no type description, no clerk name: the user ID", [](PoOrder&) {}, "", "",
         "H||S01||PO0001||1012345678||王小明||20240129090807||20240201143000||1||2||1||S01||王太太,王小明||"
         "0222,0233||台北,新北||500||0||500||0||0||0||0||0||少糖|-|U01||S||||||0"},
        {"cancelled, empty name, head-office term, pay type 19",
         [](PoOrder& o) {
             // Cancelling shows a placeholder for the empty name, sends pay type 19's amount to
             // its column and sets the status letter to C. Ship term 3 gives a single blank for
             // the store.
             o.status = "已作廢";
             o.custName = "";
             o.shipTerm = "3";
             o.payType = "19";
         },
         "", "",
         "H||S01||PO0001||1912345678||(訂貨對象)||20240129090807||20240201143000||1||2||3|| ||王太太,(訂貨對象)||"
         "0222,0233||台北,新北||500||0||0||500||0||0||0||0||少糖|-|U01||C||||||0"},
        {"shipped, another store's term, pay type 4",
         [](PoOrder& o) {
             // A shipped order puts 2 in the last field, and term 7 takes its store from the
             // lookup. Pay type 4 is padded to "04" and fills the last pay column.
             o.status = "已出貨(宅配)";
             o.shipTerm = "7";
             o.payType = "4";
         },
         "", "",
         "H||S01||PO0001||0412345678||王小明||20240129090807||20240201143000||1||2||7||S99||王太太,王小明||"
         "0222,0233||台北,新北||500||0||0||0||0||0||0||500||少糖|-|U01||S||||||2"},
    };
    for (const auto& c : cases) {
        PoOrder o = sample();
        c.change(o);
        EXPECT_EQ(orderHeaderRecord(o, "S01", lookups(c.typeDscp, c.clerk)).text(), c.expected) << c.what;
    }
}

// The remark's "|-|" is the format's own: it stays, while a "|" of the
// values around it that would pair with it is mended, and the control
// bytes 0x1D and 0x1E of a value are data like any other.
TEST(OrderRecords, TheRemarksOwnBarsStayAndTheValuesAroundThemAreMended) {
    // A bar of a value that touches the format's "|-|" becomes a full-width bar, and field index
    // 22 is recorded in mended. A bar inside the remark and the control bytes stay as they are.
    // With no type description, the remark comes without the "-" joining it, and with no clerk
    // name the user ID follows.
    const struct {
        const char* what;
        std::string typeDscp, remark, clerk;
        std::string field;  // field 23
        bool mended;
    } cases[] = {
        {"0x1D and 0x1E beside the format's bars", "蛋糕", "少糖\x1D", "\x1E陳", "蛋糕-少糖\x1D|-|\x1E陳", false},
        {"bars of the values beside them", "蛋糕", "少糖|", "|陳", "蛋糕-少糖｜|-|｜陳", true},
        {"a bar inside the remark", "", "a|b", "陳", "a|b|-|陳", false},
        {"nothing around them but the user ID", "", "", "", "|-|U01", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PoOrder o = sample();
        o.remark = c.remark;
        const Record r = orderHeaderRecord(o, "S01", lookups(c.typeDscp, c.clerk));
        // Field 23 is fields[22] because the index counts from zero. The header always has 27
        // fields.
        ASSERT_EQ(r.fields.size(), 27u);
        EXPECT_EQ(r.fields[22], c.field);
        EXPECT_EQ(r.mended, c.mended ? std::vector<size_t>{22} : std::vector<size_t>{});
    }
}

TEST(OrderRecords, PaymentSplitByPayType) {
    // Fields 16-22 in order: 1, 10, 19/13, 14, 3, 15, 4.
    auto split = [](const std::string& payType) {
        // paidWhen returns the amount when the pay type is one of those listed and "0" otherwise.
        // Pay types 19 and 13 share one column.
        return std::vector<std::string>{paidWhen(payType, "750", {"1"}),        paidWhen(payType, "750", {"10"}),
                                        paidWhen(payType, "750", {"19", "13"}), paidWhen(payType, "750", {"14"}),
                                        paidWhen(payType, "750", {"3"}),        paidWhen(payType, "750", {"15"}),
                                        paidWhen(payType, "750", {"4"})};
    };
    struct Case {
        std::string payType;
        int column;  // -1: none
    } cases[] = {{"1", 0}, {"10", 1}, {"19", 2}, {"13", 2}, {"14", 3},
                 {"3", 4}, {"15", 5}, {"4", 6},  {"2", -1}, {"", -1}};
    for (const auto& c : cases) {
        std::vector<std::string> expected(7, "0");
        // Pay types 2 and empty match no column, so all seven stay "0".
        if (c.column >= 0) expected[static_cast<size_t>(c.column)] = "750";
        EXPECT_EQ(split(c.payType), expected) << c.payType;
    }
}

TEST(OrderRecords, FulfilmentStateAndPickUpTime) {
    const std::pair<const char*, const char*> states[] = {
        {"已出貨", "2"}, {"已出貨(宅配)", "2"}, {"已取貨", "3"}, {"已付訂", "0"},
        {"", "0"},       {"已作廢", "0"},       {"處理中", "0"}};
    // Only the two shipped statuses give 2 and picked up gives 3. Every other status, empty ones
    // included, gives 0.
    for (const auto& [status, state] : states) EXPECT_EQ(fulfilmentState(status), state) << status;
    // The date's digits follow either "-" or "/" separators. The hour, the minutes and "00"
    // seconds come from the time field.
    EXPECT_EQ(pickUpTime("2024-02-01", "09:05"),
              "2024020109"
              "0500");
    // With an empty time, only "00" for the hour is added, and the time inside the date text is
    // ignored.
    EXPECT_EQ(pickUpTime("2024/02/01 13:00:00", ""), "2024020100");
    // An empty or unreadable date throws Error instead of writing a partial time.
    EXPECT_THROW(pickUpTime("", "09:05"), Error);
    EXPECT_THROW(pickUpTime("明天", "09:05"), Error);
}

// After the name come the quantity and price, a blank, the discount (100 when empty) and the
// discounted amount. Then come the tax, 1 or 0 for whether a remark follows, and the remark.
TEST(OrderRecords, LineNetAndTax) {
    struct Case {
        double qty, price, amt;
        std::string discount;
        std::string remark;
        std::string expected;
    } cases[] = {
        {1, 1050, 1050, "", "", "D||1||I01||大||1||1050|| ||100||1050||50||0||"},
        {2, 50, 100, "90", "加蠟燭", "D||1||I01||大||2||50|| ||90||90||4||1||加蠟燭"},
        {1, 30, 0, "90", "", "D||1||I01||大||1||0|| ||90||0||0||0||"},
        // Half up also below zero: Int(-52.5 + 0.5) = -52.
        {-1, 105, -105, "50", "", "D||1||I01||大||-1||105|| ||50||-52||-2||0||"},
    };
    // The taxes match the discounted amount over 21, rounded: 1050 gives 50, 90 gives 4.29 and so
    // 4, and -52 gives -2.48 and so -2.
    for (const auto& c : cases)
        EXPECT_EQ(orderLineRecord(1, "I01", "大", c.qty, c.price, c.amt, orderDiscount(c.discount), c.remark).text(),
                  c.expected);
}

// The minutes an order was sent in, the last 100 characters of them. The
// sweep decides a mark by it, so each differs from the one before, also
// when the order is sent again and again within one minute.
TEST(OrderRecords, SendTimeAddsTheMinuteAndNeverRepeatsTheLast) {
    // The 12-character minute times seven makes 90 characters with its commas. Adding a
    // 9-character tail and a comma makes full exactly 100.
    const std::string m = "202401311020";
    std::string sevenTimes;
    for (int i = 0; i < 7; ++i) sevenTimes += (i ? "," : "") + m;
    const std::string full = m.substr(3) + "," + sevenTimes;
    // Eight entries make 103 characters. Adding ",m" gives 116, and keeping the last 100 drops the
    // first 16.
    const std::string history =
        "202401220900,202401230900,202401240900,202401250900,202401260900,202401270900,202401280900,202401290900";
    const struct {
        const char* what;
        std::string old, expected;
    } cases[] = {
        {"never sent", "", m},
        {"sent before", "202401291905", "202401291905," + m},
        {"sent before in this minute", m, m + "," + m},
        {"past the cap, of other minutes", history, history.substr(16) + "," + m},
        {"blanks around what another program wrote", " K1 ", "K1 ," + m},
        {"longer than the cap, of this minute", full + "," + sevenTimes, full},
        // Cut as before it would read the same.
        {"at the cap, all of this minute", full, sevenTimes},
    };
    // Blanks before the old value go and the one after it stays. When cutting to 100 would give
    // back the old value unchanged, a shorter result is written instead.
    for (const auto& c : cases) EXPECT_EQ(nextSendTime(c.old, m), c.expected) << c.what;

    std::string last;
    // Forty sends within one minute each differ from the one before, stay within 100 characters
    // and end with that minute.
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        const std::string next = nextSendTime(last, m);
        EXPECT_NE(next, last);
        EXPECT_LE(next.size(), 100u);
        EXPECT_EQ(next.substr(next.size() - m.size()), m);
        last = next;
    }
}

}  // namespace
}  // namespace kestro
