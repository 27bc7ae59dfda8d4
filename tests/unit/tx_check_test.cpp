// The records of single sales checks, expected bytes worked out by hand.
#include <gtest/gtest.h>

#include <map>

#include "core/export/txn/tx_check.h"

using namespace kestro::txn;

namespace {

// Builds a TxItem in aggregate order: name, unit price, quantity, amount, remark, delMark; the
// last two default to empty.
TxItem item(const std::string& name, double price, double qty, double amt, const std::string& remark = "",
            const std::string& delMark = "") {
    return TxItem{name, price, qty, amt, remark, delMark};
}

// Answers the three lookups buildCheck takes, from fixed maps, and records every order number
// asked for, so tests can check which orders were looked up and how often.
struct Fixture {
    std::map<std::string, std::string> codes{
        {"紅茶", "T001"}, {"綠茶", "T002"}, {"蛋糕", "C600"}, {"餅乾", "K010"}, {"Q卡加值", "Q001"}};
    std::map<std::string, std::string> remarks{{"紅茶", "大杯"}};
    std::vector<std::string> lookedUpOrders;

    TxLookups lookups() {
        TxLookups l;
        l.itemCode = [this](const std::string& n) {
            auto it = codes.find(n);
            // A name missing from codes gets "0000", as the order items in the deposit and pick-up
            // tests show.
            return it == codes.end() ? std::string("0000") : it->second;
        };
        l.itemRemark = [this](const std::string& n) {
            auto it = remarks.find(n);
            return it == remarks.end() ? std::string() : it->second;
        };
        // Only "PO0001" is known; any other number, the empty one included, clears both outputs,
        // and every call, found or not, is recorded.
        l.orderStore = [this](const std::string& orderNo, std::string& orderStore, std::string& pickup) {
            lookedUpOrders.push_back(orderNo);
            orderStore = orderNo == "PO0001" ? "S02" : "";
            pickup = orderNo == "PO0001" ? "S03" : "";
        };
        return l;
    }
};

// A paid-in-cash S check; each case changes what it needs.
TxCheck cashCheck(double amount) {
    // Check, cash and item totals are all set to amount and a positive quantity is flagged, so a
    // test that changes none of them logs nothing; tests that set itemSum apart from checkAmt
    // expect the mismatch line.
    TxCheck c;
    c.checkNo = "0001";
    c.billTime = "12;34;56";
    c.tax = "5";
    c.shiftId = "1";
    c.userId = "U01";
    c.posId = "P1";
    c.checkAmt = amount;
    c.cashAmt = amount;
    c.itemSum = amount;
    c.hasPositiveQty = true;
    return c;
}

// The store arguments are the same for all tests; the header's check number joins store and
// checkNo as "S01-0001", and log lines use "A001/0001".
TxRecords build(const TxCheck& c, Fixture& f) { return buildCheck(c, "A001", "S01", "20160506", f.lookups()); }

}  // namespace

// Discount 10 over items of 60 and 40 summing to 100: the first takes 10 × 60 / 100 = 6, the last
// the remainder 10 - 6 = 4. The column before each share reads as its percentage of the amount, 10
// for both. Header tax is 90 - Int(90 / 1.05 + 0.5) = 90 - 86 = 4.
TEST(TxCheck, DiscountSpreadOverTwoItemsWithRemainderToTheLast) {
    Fixture f;
    TxCheck c = cashCheck(90);
    c.itemSum = 100;
    c.discount = 10;
    c.items = {item("紅茶", 60, 1, 60), item("綠茶", 40, 1, 40)};
    TxRecords r = build(c, f);
    EXPECT_EQ(r.header,
              "H||S01||20160506123456||20160506||S01-0001|| ||90||0||0||0||0||0||10||90||4||5||1||S||1||||||"
              " ||U01||P1||0||S01||0|| || ||2||1||1");
    ASSERT_EQ(r.details.size(), 2u);
    EXPECT_EQ(r.details[0], "D||1||T001||1||大杯||60|| ||10||6||60||0||||||");
    EXPECT_EQ(r.details[1], "D||2||T002||1||||40|| ||10||4||40||0||||||");
    // 90 paid against items of 100: the totals differ.
    EXPECT_EQ(r.logLines, std::vector<std::string>{"帳單金額與點單金額不符:A001/0001"});
}

// Shares of 3.3 come out as 3 for the first two items and the last takes 10 - 3 - 3 = 4. The
// percentages are truncated: 3 of 33 gives 9, and 4 of 34 (11.76) gives 11.
TEST(TxCheck, DiscountOverThreeItems) {
    Fixture f;
    TxCheck c = cashCheck(100);
    c.discount = 10;
    c.items = {item("紅茶", 33, 1, 33), item("綠茶", 33, 1, 33), item("蛋糕", 34, 1, 34)};
    TxRecords r = build(c, f);
    ASSERT_EQ(r.details.size(), 3u);
    EXPECT_EQ(r.details[0], "D||1||T001||1||大杯||33|| ||9||3||33||0||||||");
    EXPECT_EQ(r.details[1], "D||2||T002||1||||33|| ||9||3||33||0||||||");
    EXPECT_EQ(r.details[2], "D||3||C600||1||||34|| ||11||4||34||0||||||");
    EXPECT_TRUE(r.logLines.empty());
}

// With no discount, every item shows 100 in the percentage column and 0 as its share.
TEST(TxCheck, NoDiscountGivesFullPercentageAndNoShare) {
    Fixture f;
    TxCheck c = cashCheck(60);
    c.items = {item("紅茶", 20, 3, 60)};
    TxRecords r = build(c, f);
    EXPECT_EQ(r.details, std::vector<std::string>{"D||1||T001||3||大杯||20|| ||100||0||60||0||||||"});
}

TEST(TxCheck, CheckWithoutPositiveQuantityIsReversed) {
    Fixture f;
    TxCheck c = cashCheck(50);
    // Without a positive quantity the header's type letter turns from S to C and the cash field
    // keeps -50, while the item is written with quantity 1 and amount 50.
    c.hasPositiveQty = false;
    c.itemSum = -50;
    c.doSum = -10;  // keeps its sign on a C check
    c.items = {item("紅茶", 50, -1, -50)};
    TxRecords r = build(c, f);
    // cash -50, item sum 50, net 50 - (-10) = 60, tax 60 - Int(57.14 + 0.5) = 3
    EXPECT_EQ(r.header,
              "H||S01||20160506123456||20160506||S01-0001|| ||-50||0||0||0||0||0||0||60||3||5||1||C||1||||||"
              " ||U01||P1||0||S01||0|| || ||2||1||1");
    EXPECT_EQ(r.details, std::vector<std::string>{"D||1||T001||1||大杯||50|| ||100||0||50||0||||||"});
    EXPECT_TRUE(r.logLines.empty());  // no negative-quantity line on a C check
    EXPECT_EQ(r.doAmt, -10);
}

// Two teas at 60 and one returned green tea total 120 - 50 = 70, matching the check, so the only
// log line is the negative-quantity one; the returned item is written with quantity 1 and amount
// 50.
TEST(TxCheck, ReturnedItemOnAnSCheckIsWrittenPositiveAndLogged) {
    Fixture f;
    TxCheck c = cashCheck(70);
    c.items = {item("紅茶", 60, 2, 120), item("綠茶", 50, -1, -50)};
    TxRecords r = build(c, f);
    ASSERT_EQ(r.details.size(), 2u);
    EXPECT_EQ(r.details[1], "D||2||T002||1||||50|| ||100||0||50||0||||||");
    EXPECT_EQ(r.logLines, std::vector<std::string>{"單品數量為負數:A001/0001/綠茶"});
}

// Items marked "G" or "t" are left out of the details and the numbering, yet their amounts still
// count toward the item total: 60 + 40 + 0 + 0 = 100 against a check of 60, hence the mismatch
// line.
TEST(TxCheck, SkippedItemsTakeNoNumberButCountInTheTotal) {
    Fixture f;
    TxCheck c = cashCheck(60);
    c.items = {item("紅茶", 60, 1, 60), item("綠茶", 40, 1, 40, "", "G"), item("餅乾", 15, 1, 0, "", "t"),
               item("蛋糕", 0, 1, 0, "", "T")};
    TxRecords r = build(c, f);
    // Only the tea and the free cake remain; the cake's price is 0 so "T" does not skip it.
    EXPECT_EQ(r.details, (std::vector<std::string>{"D||1||T001||1||大杯||60|| ||100||0||60||0||||||",
                                                   "D||2||C600||1||||0|| ||100||0||0||0||||||"}));
    EXPECT_EQ(r.logLines, std::vector<std::string>{"帳單金額與點單金額不符:A001/0001"});
}

// The deposit item's remark names PO0001. Items before it get no order fields; items from it on
// carry S02, S03 and the order number, from one lookup in all. The member field is "03", from
// order pay type "3", plus the order's member number. deductSum -500 appears as 500 in the header
// and in deductAmt.
TEST(TxCheck, OrderDepositCarriesTheOrderToLaterItems) {
    Fixture f;
    TxCheck c = cashCheck(100);
    c.itemSum = 600;
    c.hasOrderRef = true;
    c.orderRefAmt = -500;
    c.orderRefRemark = "訂金:PO0001";
    c.orderFound = true;
    c.orderPayType = "3";
    c.orderVipNo = "V12345678";
    c.depositSum = -500;
    c.deductSum = -500;
    c.vipno = "0911222333";
    c.items = {item("紅茶", 0, 1, 0), item("訂單訂金", -500, 1, -500, "訂金:PO0001"), item("蛋糕", 600, 1, 600)};
    TxRecords r = build(c, f);
    // net 600 - 500 = 100, tax 5; member field from the order; type code 6.
    EXPECT_EQ(r.header,
              "H||S01||20160506123456||20160506||S01-0001|| ||100||0||0||0||0||0||0||100||5||5||1||S||1||"
              "0911222333||03V12345678|| ||U01||P1||500||S01||0|| || ||2||6||1");
    EXPECT_EQ(r.details, (std::vector<std::string>{
                             "D||1||T001||1||大杯||0|| ||100||0||0||0||||||",
                             "D||2||0000||1||||-500|| ||100||0||-500||0||S02||S03||PO0001",
                             "D||3||C600||1||||600|| ||100||0||600||0||S02||S03||PO0001",
                         }));
    EXPECT_EQ(f.lookedUpOrders, std::vector<std::string>{"PO0001"});
    EXPECT_EQ(r.deductAmt, 500);
}

// The first item's remark gives PO0001 and the cake inherits it. The last remark "AB" yields an
// empty number, so the lookup runs again and clears the fields. Cash 600 of 1100 leaves 500 for
// the pay type 10 field. Tax is 1000 - Int(952.38 + 0.5) = 48, and the member field is "10" then
// "W1".
TEST(TxCheck, PickUpItemsAndTheOrdersPayType) {
    Fixture f;
    TxCheck c = cashCheck(1100);
    c.cashAmt = 600;
    c.itemSum = 1000;
    c.hasOrderRef = true;
    c.orderRefAmt = -200;
    c.orderRefRemark = "提貨:PO0001";
    c.orderFound = true;
    c.orderPayType = "10";  // the order's pay type decides the type-10 amount
    c.orderVipNo = "W1";
    c.items = {item("訂金提貨", 0, 1, 0, "XY:PO0001"), item("蛋糕", 1000, 1, 1000),
               item("訂單提貨", -200, 1, -200, "AB")};
    TxRecords r = build(c, f);
    EXPECT_EQ(r.header,
              "H||S01||20160506123456||20160506||S01-0001|| ||600||500||0||0||0||0||0||1000||48||5||1||S||1||||"
              "10W1|| ||U01||P1||200||S01||0|| || ||2||1||1");
    // A remark of three characters or fewer names no order and clears the fields.
    EXPECT_EQ(r.details, (std::vector<std::string>{
                             "D||1||0000||1||||0|| ||100||0||0||0||S02||S03||PO0001",
                             "D||2||C600||1||||1000|| ||100||0||1000||0||S02||S03||PO0001",
                             "D||3||0000||1||||-200|| ||100||0||-200||0||||||",
                         }));
    EXPECT_EQ(f.lookedUpOrders, (std::vector<std::string>{"PO0001", ""}));
}

// Tax is 500 - Int(476.19 + 0.5) = 24, and the top-up item turns the header's last-but-one code to
// 3.
TEST(TxCheck, QCardTopUpGivesTypeCodeThree) {
    Fixture f;
    TxCheck c = cashCheck(500);
    c.qCardSum = 500;
    c.items = {item("Q卡加值", 500, 1, 500)};
    TxRecords r = build(c, f);
    EXPECT_EQ(r.header,
              "H||S01||20160506123456||20160506||S01-0001|| ||500||0||0||0||0||0||0||500||24||5||1||S||1||||||"
              " ||U01||P1||0||S01||0|| || ||2||3||1");
}

// A two-character prefix is chosen by payment: "01" for all cash, "0X" for part cash, else the pay
// type cut or padded to two ("3" as "03", "125" as "12"), or "01" when empty. "0911222333" has its
// first two characters replaced by it, "V123" is written whole after it, and no vipno leaves the
// field empty.
TEST(TxCheck, MemberFieldVariants) {
    struct Case {
        const char* what;
        double cash;
        std::string payType, vipno, expected;
    } cases[] = {
        {"all cash", 100, "", "0911222333", "0111222333"},
        {"part cash", 40, "", "0911222333", "0X11222333"},
        {"no cash, pay type 3", 0, "3", "0911222333", "0311222333"},
        {"no cash, two-character pay type", 0, "125", "0911222333", "1211222333"},
        {"no cash, no pay type", 0, "", "0911222333", "0111222333"},
        {"no vipno", 100, "", "", ""},
        {"short vipno written whole", 100, "", "V123", "01V123"},
    };
    for (const auto& k : cases) {
        Fixture f;
        TxCheck c = cashCheck(100);
        c.cashAmt = k.cash;
        c.payType = k.payType;
        c.vipno = k.vipno;
        TxRecords r = build(c, f);
        auto fields = std::vector<std::string>();
        size_t pos = 0;
        std::string h = r.header;
        // Splits the header on "||" by hand, keeping empty fields, so the count of 32 also checks
        // the header's shape before field 20 is read.
        while (true) {
            size_t f2 = h.find("||", pos);
            fields.push_back(h.substr(pos, f2 == std::string::npos ? std::string::npos : f2 - pos));
            if (f2 == std::string::npos) break;
            pos = f2 + 2;
        }
        ASSERT_EQ(fields.size(), 32u) << k.what;
        EXPECT_EQ(fields[20], k.expected) << k.what;
    }
}

// Each net is traced through net - Int(net / 1.05 + 0.5): 105 gives 5, 100 gives 100 - 95 = 5,
// -105 gives -5, and 1 gives 1 - Int(1.45) = 0.
TEST(TxCheck, TaxPartAndPaymentSplits) {
    struct Case {
        double net;
        const char* tax;
    } cases[] = {{105, "5"}, {100, "5"}, {-105, "-5"}, {0, "0"}, {1, "0"}};
    for (const auto& k : cases) {
        Fixture f;
        TxCheck c = cashCheck(k.net);
        TxRecords r = build(c, f);
        std::string h = r.header;
        // The searched text is net, tax and the "5" after them, each bounded by "||" so that a
        // longer number cannot match.
        std::string expectNet = "||" + std::string(k.net == -105 ? "-105" : std::to_string(static_cast<int>(k.net))) +
                                "||" + k.tax + "||5||";
        EXPECT_NE(h.find(expectNet), std::string::npos) << h;
    }
    // Pay type 19 from the check and 10 from the order each take what cash left.
    Fixture f;
    TxCheck c = cashCheck(100);
    c.cashAmt = 30;
    c.payType = "19";
    c.payAmt3 = 20;
    TxRecords r = build(c, f);
    // Cash 30 of 100 leaves 70 for the check's pay type 19, in the third amount field; payAmt3
    // shows as 20 and -20.
    EXPECT_EQ(r.header,
              "H||S01||20160506123456||20160506||S01-0001|| ||30||0||70||0||20||-20||0||100||5||5||1||S||1||||||"
              " ||U01||P1||0||S01||0|| || ||2||1||1");
}

TEST(TxCheck, EmptyBillTimeAndZeroAmountItemWithAShare) {
    Fixture f;
    TxCheck c = cashCheck(90);
    c.billTime = "";
    c.itemSum = 100;
    c.discount = 10;
    c.items = {item("紅茶", 100, 1, 100), item("綠茶", 10, 1, 0)};
    TxRecords r = build(c, f);
    // With an empty bill time the header's time stamp is the date alone.
    EXPECT_EQ(r.header.substr(0, 32), "H||S01||20160506||20160506||S01-");
    // The free last item takes the remainder (0) and no percentage: no inf or nan.
    EXPECT_EQ(r.details[0], "D||1||T001||1||大杯||100|| ||10||10||100||0||||||");
    EXPECT_EQ(r.details[1], "D||2||T002||1||||0|| ||100||0||0||0||||||");
}

TEST(TxCheck, OrderNumberDropsThreeCharacters) {
    // Characters, not bytes, are dropped: "訂金:" is three characters but seven bytes; three
    // characters or fewer leave an empty number.
    EXPECT_EQ(orderNoOf("訂金:PO0001"), "PO0001");
    EXPECT_EQ(orderNoOf("ABC"), "");
    EXPECT_EQ(orderNoOf(""), "");
    EXPECT_EQ(orderNoOf("ABCD"), "D");
}
