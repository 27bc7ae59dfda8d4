#!/usr/bin/env python3
"""Generates a demo POS chain as SQL: the head office (HQX) and one database
per store, with checks, items, customer orders, deposit payments, production
and stock movements over a run of business days.

    bench/seed.py OUTDIR [--stores N] [--days D] [--checks C] [--start YYYY-MM-DD] [--seed S]

Writes OUTDIR/hqx.sql and OUTDIR/store_<catalog>.sql (data only; load the
schemas of tests/fixtures first) and prints the store catalogs, one a line.
"""
import argparse
import datetime as dt
import os
import random

MENU = [  # name, code, price, remark ("kind/part/…": the part after the first "/" goes to the ERP)
    ("珍珠奶茶", "D001", 55, "飲料/中杯"), ("紅茶拿鐵", "D002", 60, "飲料/大杯"), ("綠茶", "D003", 30, "飲料/中杯"),
    ("烏龍茶", "D004", 35, "飲料/中杯"), ("檸檬紅茶", "D005", 45, "飲料/大杯"), ("美式咖啡", "D006", 50, "咖啡/熱"),
    ("拿鐵咖啡", "D007", 65, "咖啡/冰"), ("起司蛋糕", "C101", 85, "甜點/切片"), ("巧克力蛋糕", "C102", 90, "甜點/切片"),
    ("菠蘿麵包", "B201", 35, "麵包/個"), ("紅豆麵包", "B202", 30, "麵包/個"), ("肉鬆麵包", "B203", 40, "麵包/個"),
    ("牛角可頌", "B204", 38, "麵包/個"), ("法式吐司", "B205", 70, "麵包/條"), ("鳳梨酥", "G301", 25, "禮盒/單顆"),
    ("蛋黃酥", "G302", 45, "禮盒/單顆"), ("六吋生日蛋糕", "C601", 680, "蛋糕/六吋"), ("八吋生日蛋糕", "C801", 980, "蛋糕/八吋"),
    ("季節限定芒果冰", "", 120, "冰品/大碗"),  # no ERP code yet: goes to the unmatched list
    ("手工餅乾", "", 60, "點心/小包"),
]
MATERIALS = [("M001", "高筋麵粉", "公斤"), ("M002", "砂糖", "公斤"), ("M003", "無鹽奶油", "盒"), ("M004", "鮮奶", "瓶"),
             ("M005", "雞蛋", "盒"), ("M006", "紅茶葉", "包"), ("M007", "珍珠", "包"), ("M008", "起司", "盒")]
UNITS = [("KG", "公斤"), ("BX", "盒"), ("BT", "瓶"), ("PK", "包")]
DISTRICTS = ["信義", "大安", "中山", "板橋", "新莊", "桃園", "中壢", "竹北", "西屯", "北屯", "左營", "苓雅"]
SURNAMES = "陳林黃張李王吳劉蔡楊許鄭謝洪郭邱曾廖賴徐"
GIVEN = ["志明", "春嬌", "淑芬", "家豪", "雅婷", "建宏", "怡君", "俊傑", "美玲", "宗翰", "佳穎", "冠宇"]
CLERKS = [("U01", "林店長"), ("U02", "陳小姐"), ("U03", "王先生"), ("U04", "張組長")]


def q(value):
    if value is None:
        return "NULL"
    if isinstance(value, (int, float)):
        return repr(value)
    return "'" + str(value).replace("'", "''") + "'"


def insert(table, columns, rows):
    if not rows:
        return ""
    out = [f"INSERT INTO {table} ({', '.join(columns)}) VALUES"]
    out.append(",\n".join("  (" + ", ".join(q(v) for v in r) + ")" for r in rows) + ";")
    return "\n".join(out) + "\n"


def person(rng):
    return rng.choice(SURNAMES) + rng.choice(GIVEN)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("outdir")
    ap.add_argument("--stores", type=int, default=3)
    ap.add_argument("--days", type=int, default=3)
    ap.add_argument("--checks", type=int, default=40, help="checks per store and day")
    ap.add_argument("--start", default="2016-05-04", help="first business date")
    ap.add_argument("--seed", type=int, default=20160504)
    ap.add_argument("--prefix", default="demo", help="prefix of the store catalogs")
    a = ap.parse_args()
    if a.stores < 1 or a.days < 1 or a.checks < 0:
        ap.error("stores and days must be at least 1, checks at least 0")
    rng = random.Random(a.seed)
    start = dt.date.fromisoformat(a.start)
    days = [start + dt.timedelta(days=i) for i in range(a.days)]
    os.makedirs(a.outdir, exist_ok=True)

    stores = []
    for i in range(1, a.stores + 1):
        sid = f"A{i:03d}"
        stores.append((sid, f"{a.prefix}_{sid.lower()}", str((i - 1) // 4 + 1), (i - 1) % 4 + 1,
                       DISTRICTS[(i - 1) % len(DISTRICTS)] + "門市"))

    codes = [("StoreNo", sid, f"S{n + 1:02d}", "") for n, (sid, *_rest) in enumerate(stores)]
    codes += [("MATUNIT", c, d, "") for c, d in UNITS]
    codes += [("ShipTerm", "HQX", stores[0][0], "總部出貨"), ("ShipTerm", "5", stores[-1][0], "指定門市")]
    codes += [("OrderType", "2", "生日蛋糕", ""), ("OrderType", "3", "彌月禮盒", ""), ("OrderType", "4", "團購", "")]
    codes += [("UserName", uid, name, "") for uid, name in CLERKS[:3]]

    hqx = [insert("xxCODE", ["CodeType", "Code", "Dscp", "Remark"], codes),
           insert("menuitem", ["itemname", "itemcode", "ItemType", "KPType", "price", "Remark"],
                  [(n, c, "C1", "K1", p, r) for n, c, p, r in MENU]),
           insert("matlist", ["MatNo", "matname", "MatUnit", "matprice"],
                  [(no, name, unit, rng.randint(20, 300)) for no, name, unit in MATERIALS]),
           insert("store", ["StoreID", "compno", "zoneno", "listno", "StoreName"],
                  [(sid, cat, zone, listno, name) for sid, cat, zone, listno, name in stores])]

    m_check, po_i, matorder, prodrpt, matrpt, po_h, payments = [], [], [], [], [], [], []
    order_seq = 0
    for sid, cat, _zone, _listno, _name in stores:
        store_rows = {"ocheck": [], "orderi": [], "prodrpt": [], "prodI": []}
        for day in days:
            checkno = 0
            day_total = 0
            for _ in range(a.checks):
                checkno += 1
                no = f"{day:%m%d}{checkno:04d}"
                items = rng.sample(MENU[:16] + MENU[18:], rng.randint(1, 4))
                listno = 0
                item_sum = 0
                for name, _code, price, _remark in items:
                    listno += 1
                    qty = rng.choice([1, 1, 1, 2, 3])
                    store_rows["orderi"].append((no, listno, name, price, qty, price * qty, "", "", ""))
                    item_sum += price * qty
                discount = rng.choice([0, 0, 0, 5, 10]) if item_sum > 100 else 0
                amount = item_sum - discount
                card = rng.random() < 0.25
                cash = 0 if card else amount
                vip = f"09{rng.randint(10000000, 99999999)}" if rng.random() < 0.3 else ""
                t = dt.time(rng.randint(8, 21), rng.randint(0, 59), rng.randint(0, 59))
                store_rows["ocheck"].append((str(day), no, "", amount, 0, discount, t.strftime("%H;%M;%S"),
                                             round(amount - amount / 1.05), "1" if t.hour < 15 else "2",
                                             rng.choice(CLERKS)[0], f"P{rng.randint(1, 2)}", cash,
                                             amount if card else 0, vip, "3" if card else ""))
                day_total += amount
            # A deposit on a birthday cake ordered at this store.
            order_seq += 1
            order_no = f"{sid}-{day:%y%m%d}-{order_seq:03d}"
            checkno += 1
            dep_no = f"{day:%m%d}{checkno:04d}"
            store_rows["ocheck"].append((str(day), dep_no, "", 300, 0, 0, "16;00;00", 14, "2", "U01", "P1", 300, 0,
                                         "", ""))
            store_rows["orderi"].append((dep_no, 1, "訂單訂金", -300, 1, -300, "訂金:" + order_no, "", ""))
            store_rows["orderi"].append((dep_no, 2, "六吋生日蛋糕", 600, 1, 600, "", "", ""))
            ship = day + dt.timedelta(days=rng.randint(1, 4))
            po_h.append((sid, order_no, "2", rng.choice(["1", "3", "10"]), "", person(rng), "0912345678",
                         "台北市" + rng.choice(DISTRICTS) + "區忠孝東路" + str(rng.randint(1, 300)) + "號",
                         f"{day} 10:{rng.randint(10, 59)}:00", str(day), str(ship), "14:30",
                         rng.choice(["1", "2", "5"]), "", "", "", 300, None, "請寫生日快樂", "U01", "已付訂", None))
            po_i.append((order_no, 1, sid, "2", str(day), str(ship), "六吋生日蛋糕", 1, 680, 680, ""))
            payments.append(("", "012-345678" if rng.random() < 0.5 else "808-111222", sid,
                             f"P{day:%y%m%d}{order_seq:03d}", str(day), order_no, 300, "012", "訂金"))
            # Orders for the ERP (type 1) shipping over the next days.
            for ln, (name, *_x) in enumerate(rng.sample(MENU[9:16], 3), start=1):
                po_i.append((f"{sid}-{day:%y%m%d}-R", ln, sid, "1", str(day), str(day + dt.timedelta(days=1 + ln % 2)),
                             name, rng.randint(10, 40), 0, 0, ""))
            for no_, name, _unit in rng.sample(MATERIALS, 3):
                matorder.append((sid, f"{day:%m%d}", str(day + dt.timedelta(days=1)), no_, name, rng.randint(1, 20),
                                 None))
            for name, *_x in rng.sample(MENU[7:16], 4):
                produced = rng.randint(10, 60)
                prodrpt.append((str(day), sid, name, produced, 0, 0, 0))
                store_rows["prodrpt"].append((str(day), name, rng.randint(0, 5), rng.randint(0, 3), rng.randint(0, 4)))
            for _no, name, _unit in rng.sample(MATERIALS, 2):
                matrpt.append((str(day), sid, name, rng.randint(1, 10)))
            other = rng.choice(stores)[0]
            store_rows["prodI"] += [(str(day), "2", other, "X1", rng.choice(MENU[9:16])[0], rng.randint(1, 10)),
                                    (str(day), "3", "HQX", "R1", rng.choice(MENU[9:16])[0], rng.randint(1, 5)),
                                    (str(day), "1", "", "K1", rng.choice(MENU[7:16])[0], rng.randint(1, 8))]
            m_check.append((str(day), sid, "P1", checkno, day_total))

        with open(os.path.join(a.outdir, f"store_{cat}.sql"), "w", encoding="utf-8") as f:
            f.write(insert("ocheck", ["opdate", "checkno", "delmark", "CheckAmt", "Service", "discount", "BillTime",
                                      "Tax", "ShiftID", "UserID", "POSID", "CashAmt", "PayAmt3", "vipno", "PayType"],
                           store_rows["ocheck"]))
            f.write(insert("orderi", ["refcheckno", "listno", "itemname", "price", "qty", "amt", "remark", "DelMark",
                                      "refkptype"], store_rows["orderi"]))
            f.write(insert("prodrpt", ["proddate", "ItemName", "odqty", "outqty", "TQTy"], store_rows["prodrpt"]))
            f.write(insert("prodI", ["opdate", "pricetype", "remark", "prodid", "ItemName", "Qty"], store_rows["prodI"]))

    hqx += [insert("m_check", ["opdate", "storeid", "posid", "checkcount", "checkamt"], m_check),
            insert("po_i", ["OrderNo", "listno", "storeid", "ordertype", "orderdate", "shipdate", "ItemName", "Qty",
                            "price", "Amt", "Remark"], po_i),
            insert("matorder", ["storeid", "orderno", "orderdate", "matno", "matname", "Qty", "FileDate"], matorder),
            insert("prodrpt", ["proddate", "storeid", "ItemName", "PCQty", "odqty", "outqty", "TQTy"], prodrpt),
            insert("matrpt", ["scdate", "storeid", "MatName", "SCQty"], matrpt),
            insert("po_h", ["StoreID", "OrderNo", "OrderType", "PayType", "vipno", "custname", "Tel1", "Addr",
                            "FileDate", "OrderDate", "ShipDAte", "shiptime", "ShipTerm", "shipcustname", "shiptel1",
                            "shipaddr", "payedamt", "discount", "Remark", "UserID", "Status", "UpdDate"], po_h),
            insert("PaymentLog", ["SendFlag", "AcctNo", "StoreID", "PaymentNo", "OPDate", "OrderNo", "Amt", "BankNo",
                                  "Remark"], payments)]
    with open(os.path.join(a.outdir, "hqx.sql"), "w", encoding="utf-8") as f:
        f.write("".join(hqx))
    for s in stores:
        print(s[1])


if __name__ == "__main__":
    main()
