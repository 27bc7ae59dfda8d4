// The BIFF8 workbook stream: workbook globals (fonts, XFs, sheet list, shared
// strings) followed by one substream per sheet.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/util/error.h"
#include "core/xls/internal.h"

namespace kestro::xls::detail {

namespace {

enum Rec : uint16_t {
    kEof = 0x000A,
    kFilePass = 0x002F,
    kFont = 0x0031,
    kContinue = 0x003C,
    kWindow1 = 0x003D,
    kCodePage = 0x0042,
    kColInfo = 0x007D,
    kBoundSheet = 0x0085,
    kMulRk = 0x00BD,
    kRString = 0x00D6,
    kXf = 0x00E0,
    kSst = 0x00FC,
    kLabelSst = 0x00FD,
    kExtSst = 0x00FF,
    kDimensions = 0x0200,
    kNumber = 0x0203,
    kLabel = 0x0204,
    kWindow2 = 0x023E,
    kRk = 0x027E,
    kStyle = 0x0293,
    kBof = 0x0809,
};

constexpr uint16_t kBiff8 = 0x0600;
constexpr uint16_t kBofGlobals = 0x0005;
constexpr uint16_t kBofWorksheet = 0x0010;
constexpr size_t kMaxRecordData = 8224;
constexpr size_t kMaxRows = 65536;
constexpr size_t kMaxCols = 256;
constexpr size_t kMaxCellChars = 32767;
constexpr uint16_t kDefaultCellXf = 15;
constexpr uint16_t kTextCellXf = 16;
constexpr uint16_t kTextFormat = 49;  // built-in "@"

// ---- writing ----

struct Bytes {
    std::string s;
    Bytes& u8(uint8_t v) {
        s.push_back(static_cast<char>(v));
        return *this;
    }
    Bytes& u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    Bytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
};

struct Stream {
    std::string s;
    size_t pos() const { return s.size(); }
    void record(uint16_t type, std::string_view data) {
        Bytes h;
        h.u16(type).u16(static_cast<uint16_t>(data.size()));
        s += h.s;
        s.append(data);
    }
    void patch32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
};

[[noreturn]] void invalid(const std::string& what) { throw Error(kErrInvalidCall, what); }

bool allNarrow(std::u16string_view t) {
    return std::all_of(t.begin(), t.end(), [](char16_t c) { return c < 0x100; });
}

// Characters as 8-bit when they all fit, which halves Latin text.
void appendChars(Bytes& b, std::u16string_view t, bool wide) {
    for (char16_t c : t) wide ? b.u16(c) : b.u8(static_cast<uint8_t>(c));
}

// ShortXLUnicodeString: sheet and font names.
void shortString(Bytes& b, std::u16string_view t) {
    bool wide = !allNarrow(t);
    b.u8(static_cast<uint8_t>(t.size())).u8(wide ? 1 : 0);
    appendChars(b, t, wide);
}

// Column width as a CP950 line printer would see it: ASCII one, anything else two.
size_t displayWidth(std::u16string_view t) {
    size_t w = 0;
    for (char16_t c : t) w += c < 0x80 ? 1 : (c >= 0xDC00 && c <= 0xDFFF) ? 0 : 2;
    return w;
}

std::string cellName(size_t r, size_t c) {
    std::string col;
    for (size_t n = c + 1; n > 0; n = (n - 1) / 26) col.insert(col.begin(), static_cast<char>('A' + (n - 1) % 26));
    return col + std::to_string(r + 1);
}

void checkSheetNames(const std::vector<Sheet>& sheets, const std::vector<std::u16string>& names) {
    if (sheets.empty()) invalid("A workbook needs at least one sheet");
    std::set<std::u16string> seen;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::u16string& n = names[i];
        const std::string& shown = sheets[i].name;
        if (n.empty() || n.size() > 31) invalid("Sheet name \"" + shown + "\" must have 1 to 31 characters");
        if (n.find_first_of(u":\\/?*[]") != std::u16string::npos || n.front() == u'\'' || n.back() == u'\'')
            invalid("Sheet name \"" + shown + "\" holds a character Excel does not allow");
        std::u16string key = n;
        for (char16_t& c : key)
            if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        if (!seen.insert(key).second) invalid("Sheet name \"" + shown + "\" is used twice");
    }
}

std::string bof(uint16_t type) {
    Bytes b;
    b.u16(kBiff8).u16(type).u16(0x0DBB).u16(0x07CC).u32(0).u32(0x00000006);
    return b.s;
}

std::string font() {
    Bytes b;
    b.u16(240).u16(0).u16(0x7FFF).u16(400).u16(0).u8(0).u8(0).u8(136).u8(0);  // 12 pt, auto colour, Big5
    shortString(b, u"新細明體");
    return b.s;
}

std::string xf(uint16_t format, bool style, uint8_t usedAttrs) {
    Bytes b;
    // Style XFs have no parent (0xFFF); cell XFs hang under Normal (XF 0).
    b.u16(0).u16(format).u16(style ? 0xFFF5 : 0x0001);
    b.u8(0x20).u8(0).u8(0).u8(usedAttrs);  // bottom-aligned
    b.u32(0).u32(0).u16(0x20C0);           // no borders, no fill, default colours
    return b.s;
}

struct Cell {
    uint16_t row, col;
    uint32_t sst;
};

struct SheetPlan {
    std::vector<Cell> cells;
    std::vector<size_t> widths;  // widest display width per column
};

// SST with CONTINUE: a string's header and first character stay in one
// record; characters cut by a record boundary go on after a repeated flag byte.
// Returns the EXTSST buckets (stream offset, offset in its record).
std::vector<std::pair<uint32_t, uint16_t>> writeSst(Stream& out, const std::vector<std::u16string>& strings,
                                                    uint32_t refs, size_t perBucket) {
    std::vector<std::pair<uint32_t, uint16_t>> buckets;
    uint16_t type = kSst;
    Bytes rec;
    rec.u32(refs).u32(static_cast<uint32_t>(strings.size()));
    auto flush = [&] {
        out.record(type, rec.s);
        rec.s.clear();
        type = kContinue;
    };
    for (size_t i = 0; i < strings.size(); ++i) {
        const std::u16string& t = strings[i];
        bool wide = !allNarrow(t);
        size_t unit = wide ? 2 : 1;
        if (rec.s.size() + 3 + unit > kMaxRecordData) flush();
        if (i % perBucket == 0)
            buckets.emplace_back(static_cast<uint32_t>(out.pos() + 4 + rec.s.size()),
                                 static_cast<uint16_t>(4 + rec.s.size()));
        rec.u16(static_cast<uint16_t>(t.size())).u8(wide ? 1 : 0);
        size_t k = 0;
        while (k < t.size()) {
            size_t room = (kMaxRecordData - rec.s.size()) / unit;
            if (room == 0) {
                flush();
                rec.u8(wide ? 1 : 0);
                continue;
            }
            size_t n = std::min(room, t.size() - k);
            appendChars(rec, std::u16string_view(t).substr(k, n), wide);
            k += n;
        }
    }
    if (!rec.s.empty()) flush();
    return buckets;
}

}  // namespace

std::string buildWorkbookStream(const std::vector<Sheet>& sheets) {
    std::vector<std::u16string> names;
    for (const Sheet& s : sheets) names.push_back(toUtf16(s.name));
    checkSheetNames(sheets, names);

    std::vector<std::u16string> strings;
    std::unordered_map<std::string, uint32_t> index;
    std::vector<SheetPlan> plans(sheets.size());
    uint32_t refs = 0;
    for (size_t si = 0; si < sheets.size(); ++si) {
        const Sheet& sheet = sheets[si];
        SheetPlan& plan = plans[si];
        for (size_t r = 0; r < sheet.rows.size(); ++r) {
            for (size_t c = 0; c < sheet.rows[r].size(); ++c) {
                const std::string& text = sheet.rows[r][c];
                if (text.empty()) continue;
                if (r >= kMaxRows || c >= kMaxCols)
                    invalid("Sheet \"" + sheet.name + "\": cell " + cellName(r, c) +
                            " lies outside the 65536 rows and 256 columns of a .xls sheet");
                auto [it, added] = index.emplace(text, static_cast<uint32_t>(strings.size()));
                if (added) {
                    strings.push_back(toUtf16(text));
                    if (strings.back().size() > kMaxCellChars)
                        invalid("Sheet \"" + sheet.name + "\": cell " + cellName(r, c) +
                                " holds more than 32767 characters");
                }
                plan.cells.push_back({static_cast<uint16_t>(r), static_cast<uint16_t>(c), it->second});
                if (plan.widths.size() <= c) plan.widths.resize(c + 1);
                plan.widths[c] = std::max(plan.widths[c], displayWidth(strings[it->second]));
                ++refs;
            }
        }
    }

    Stream out;
    out.record(kBof, bof(kBofGlobals));
    out.record(kCodePage, Bytes().u16(1200).s);
    // Window 0/0 sized 0x4000 x 0x2000 twips; scroll bars and sheet tabs shown.
    out.record(kWindow1, Bytes().u16(0).u16(0).u16(0x4000).u16(0x2000).u16(0x0038).u16(0).u16(0).u16(1).u16(600).s);
    // Font index 4 does not exist in BIFF, so four records cover 0-3 and any
    // reader's numbering stays right.
    for (int i = 0; i < 4; ++i) out.record(kFont, font());
    out.record(kXf, xf(0, true, 0x00));  // Normal
    for (int i = 1; i < 15; ++i) out.record(kXf, xf(0, true, 0xF4));
    out.record(kXf, xf(0, false, 0x00));                       // 15: the default cell XF Excel expects
    out.record(kXf, xf(kTextFormat, false, 0x04));             // 16: text cells, own number format
    out.record(kStyle, Bytes().u16(0x8000).u8(0).u8(0xFF).s);  // built-in Normal on XF 0
    std::vector<size_t> sheetPosAt;
    for (size_t i = 0; i < sheets.size(); ++i) {
        Bytes b;
        b.u32(0).u8(0).u8(0);  // offset filled in below; visible worksheet
        shortString(b, names[i]);
        sheetPosAt.push_back(out.pos() + 4);
        out.record(kBoundSheet, b.s);
    }
    if (!strings.empty()) {
        size_t perBucket = std::max<size_t>(8, (strings.size() + 127) / 128);
        auto buckets = writeSst(out, strings, refs, perBucket);
        Bytes ext;
        ext.u16(static_cast<uint16_t>(perBucket));
        for (auto [ib, cb] : buckets) ext.u32(ib).u16(cb).u16(0);
        out.record(kExtSst, ext.s);
    }
    out.record(kEof, {});

    for (size_t si = 0; si < sheets.size(); ++si) {
        const SheetPlan& plan = plans[si];
        if (out.pos() > UINT32_MAX) invalid("The workbook would pass the 4 GB a .xls file can address");
        out.patch32(sheetPosAt[si], static_cast<uint32_t>(out.pos()));
        out.record(kBof, bof(kBofWorksheet));
        for (size_t c = 0; c < plan.widths.size(); ++c) {
            if (plan.widths[c] == 0) continue;
            // A little room beside the text; Excel caps a column at 255 characters.
            auto chars = static_cast<uint16_t>(std::min<size_t>(plan.widths[c] + 2, 255));
            auto col = static_cast<uint16_t>(c);
            out.record(kColInfo, Bytes().u16(col).u16(col).u16(chars * 256).u16(kDefaultCellXf).u16(0).u16(0).s);
        }
        uint32_t rowFirst = 0, rowEnd = 0;
        uint16_t colFirst = 0, colEnd = 0;
        if (!plan.cells.empty()) {
            rowFirst = plan.cells.front().row;
            rowEnd = plan.cells.back().row + 1u;
            colFirst = 0xFFFF;
            for (const Cell& c : plan.cells) {
                colFirst = std::min(colFirst, c.col);
                colEnd = std::max<uint16_t>(colEnd, c.col + 1);
            }
        }
        out.record(kDimensions, Bytes().u32(rowFirst).u32(rowEnd).u16(colFirst).u16(colEnd).u16(0).s);
        for (const Cell& c : plan.cells)
            out.record(kLabelSst, Bytes().u16(c.row).u16(c.col).u16(kTextCellXf).u32(c.sst).s);
        // Grid, headers, zeros and outline shown; the first sheet selected and active.
        uint16_t flags = si == 0 ? 0x06B6 : 0x00B6;
        out.record(kWindow2, Bytes().u16(flags).u16(0).u16(0).u32(64).u16(0).u16(0).u32(0).s);
        out.record(kEof, {});
    }
    return out.s;
}

// ---- reading ----

namespace {

[[noreturn]] void bad(const std::string& what) { throw Error(kErrTypeMismatch, what); }

// A cell holds at most kMaxCellChars characters (Excel's own limit), and a
// workbook read here holds at most this much text: a small file whose
// cells all point at one long shared string must not take the memory.
constexpr size_t kMaxWorkbookBytes = size_t(64) << 20;

uint16_t get16(std::string_view s, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}
uint32_t get32(std::string_view s, size_t at) {
    return static_cast<uint32_t>(get16(s, at)) | static_cast<uint32_t>(get16(s, at + 2)) << 16;
}

struct Record {
    uint16_t type = 0;
    std::string_view data;
};

class RecordReader {
public:
    RecordReader(std::string_view s, size_t pos) : s_(s), pos_(pos) {}

    Record next() {
        if (pos_ + 4 > s_.size()) bad("truncated: the workbook stream ends before an EOF record");
        Record r{get16(s_, pos_), {}};
        size_t len = get16(s_, pos_ + 2);
        if (pos_ + 4 + len > s_.size()) bad("truncated: a record runs past the end of the workbook stream");
        r.data = s_.substr(pos_ + 4, len);
        pos_ += 4 + len;
        return r;
    }
    bool nextIs(uint16_t type) const { return pos_ + 4 <= s_.size() && get16(s_, pos_) == type; }

private:
    std::string_view s_;
    size_t pos_;
};

std::u16string chars(std::string_view d, size_t at, size_t cch, bool wide) {
    if (at + cch * (wide ? 2 : 1) > d.size()) bad("a text runs past the end of its record");
    std::u16string t(cch, u'\0');
    for (size_t i = 0; i < cch; ++i) t[i] = wide ? get16(d, at + 2 * i) : static_cast<unsigned char>(d[at + i]);
    return t;
}

// The SST and its CONTINUE records read as one byte sequence, except that
// characters going on in a new record are preceded by a fresh flag byte.
class SstReader {
public:
    explicit SstReader(std::vector<std::string_view> parts) : parts_(std::move(parts)) {}

    bool atEnd() {
        while (i_ < parts_.size() && p_ == parts_[i_].size()) next();
        return i_ == parts_.size();
    }
    uint8_t u8() {
        if (atEnd()) bad("truncated shared string table");
        return static_cast<uint8_t>(parts_[i_][p_++]);
    }
    uint16_t u16() {
        uint16_t lo = u8();
        return static_cast<uint16_t>(lo | u8() << 8);
    }
    uint32_t u32() {
        uint32_t lo = u16();
        return lo | static_cast<uint32_t>(u16()) << 16;
    }
    void skip(uint64_t n) {
        while (n > 0) {
            if (atEnd()) bad("truncated shared string table");
            size_t k = static_cast<size_t>(std::min<uint64_t>(n, parts_[i_].size() - p_));
            p_ += k;
            n -= k;
        }
    }
    std::u16string text(size_t cch, bool wide) {
        std::u16string t;
        t.reserve(cch);
        while (t.size() < cch) {
            if (p_ == parts_[i_].size()) {
                next();
                if (i_ == parts_.size()) bad("truncated shared string table");
                wide = u8() & 1;
            }
            std::string_view part = parts_[i_];
            size_t n = std::min((part.size() - p_) / (wide ? 2 : 1), cch - t.size());
            if (n == 0) bad("a character split across shared string records");
            for (size_t k = 0; k < n; ++k)
                t.push_back(wide ? get16(part, p_ + 2 * k) : static_cast<unsigned char>(part[p_ + k]));
            p_ += n * (wide ? 2 : 1);
        }
        return t;
    }

private:
    void next() {
        ++i_;
        p_ = 0;
    }
    std::vector<std::string_view> parts_;
    size_t i_ = 0, p_ = 0;
};

std::vector<std::string> readSst(std::vector<std::string_view> parts) {
    if (parts[0].size() < 8) bad("truncated shared string table");
    uint32_t unique = get32(parts[0], 4);
    parts[0].remove_prefix(8);
    size_t bytes = 0;
    for (auto p : parts) bytes += p.size();
    std::vector<std::string> out;
    out.reserve(std::min<size_t>(unique, bytes / 3));
    SstReader in(std::move(parts));
    // Some writers miscount; the strings that are there are what counts.
    for (uint32_t k = 0; k < unique && !in.atEnd(); ++k) {
        size_t cch = in.u16();
        if (cch > kMaxCellChars)
            bad("a shared string of " + std::to_string(cch) + " characters; a cell holds at most " +
                std::to_string(kMaxCellChars));
        uint8_t flags = in.u8();
        size_t runs = flags & 0x08 ? in.u16() : 0;
        uint32_t ext = flags & 0x04 ? in.u32() : 0;
        out.push_back(toUtf8(in.text(cch, flags & 0x01)));
        in.skip(runs * 4 + uint64_t{ext});
    }
    return out;
}

std::string generalText(double v) {
    if (!std::isfinite(v)) return "#NUM!";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    std::string s = buf;
    if (s == "-0") return "0";
    if (auto e = s.find('e'); e != std::string::npos) s[e] = 'E';
    return s;
}

double rkValue(uint32_t rk) {
    double v;
    if (rk & 0x02) {
        v = static_cast<double>(static_cast<int32_t>(rk) >> 2);
    } else {
        uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFC) << 32;
        std::memcpy(&v, &bits, sizeof v);
    }
    return rk & 0x01 ? v / 100 : v;
}

void checkBof(const Record& r, uint16_t want, const std::string& where) {
    if (r.type == 0x0009 || r.type == 0x0209 || r.type == 0x0409)
        bad("an Excel 2.0-4.0 file; only Excel 97-2003 workbooks are read");
    if (r.type != kBof || r.data.size() < 4) bad(where + " does not start with a BOF record");
    uint16_t version = get16(r.data, 0);
    if (version == 0x0500) bad("an Excel 5.0/95 workbook; only Excel 97-2003 workbooks are read");
    if (version != kBiff8) bad(where + " has BIFF version " + std::to_string(version) + ", not BIFF8");
    if (get16(r.data, 2) != want) bad(where + " is not a " + (want == kBofGlobals ? "workbook" : "worksheet"));
}

class SheetBuilder {
public:
    SheetBuilder(Sheet& s, size_t& total) : s_(s), total_(total) {}
    void set(uint16_t row, uint16_t col, std::string text) {
        if (col >= kMaxCols) bad("sheet \"" + s_.name + "\" has a cell beyond column 256");
        // What the cell costs in memory, its place in its row included.
        total_ += text.size() + sizeof(std::string);
        if (total_ > kMaxWorkbookBytes)
            bad("the workbook holds more than " + std::to_string(kMaxWorkbookBytes >> 20) + " MiB of cells; not read");
        if (s_.rows.size() <= row) s_.rows.resize(row + 1u);
        auto& cells = s_.rows[row];
        if (cells.size() <= col) cells.resize(col + 1u);
        cells[col] = std::move(text);
    }
    void finish() {
        for (auto& cells : s_.rows)
            while (!cells.empty() && cells.back().empty()) cells.pop_back();
        while (!s_.rows.empty() && s_.rows.back().empty()) s_.rows.pop_back();
    }

private:
    Sheet& s_;
    size_t& total_;
};

void readSheet(std::string_view stream, size_t pos, const std::vector<std::string>& sst, Sheet& sheet, size_t& total) {
    std::string where = "sheet \"" + sheet.name + "\"";
    if (pos >= stream.size()) bad(where + " lies past the end of the workbook stream");
    RecordReader in(stream, pos);
    checkBof(in.next(), kBofWorksheet, where);
    SheetBuilder out(sheet, total);
    // Embedded charts bring their own BOF..EOF; their records are not cells.
    for (size_t depth = 1; depth > 0;) {
        Record r = in.next();
        std::string_view d = r.data;
        if (r.type == kBof) {
            ++depth;
        } else if (r.type == kEof) {
            --depth;
        } else if (depth > 1) {
            continue;
        } else if (r.type == kLabelSst) {
            if (d.size() < 10) bad(where + ": short LABELSST record");
            uint32_t i = get32(d, 6);
            if (i >= sst.size())
                bad(where + ": a cell refers to shared string " + std::to_string(i) + " of " +
                    std::to_string(sst.size()));
            out.set(get16(d, 0), get16(d, 2), sst[i]);
        } else if (r.type == kLabel || r.type == kRString) {
            if (d.size() < 9) bad(where + ": short LABEL record");
            out.set(get16(d, 0), get16(d, 2), toUtf8(chars(d, 9, get16(d, 6), d[8] & 0x01)));
        } else if (r.type == kNumber) {
            if (d.size() < 14) bad(where + ": short NUMBER record");
            double v;
            std::memcpy(&v, d.data() + 6, sizeof v);  // little-endian IEEE, as on every host we build for
            out.set(get16(d, 0), get16(d, 2), generalText(v));
        } else if (r.type == kRk) {
            if (d.size() < 10) bad(where + ": short RK record");
            out.set(get16(d, 0), get16(d, 2), generalText(rkValue(get32(d, 6))));
        } else if (r.type == kMulRk) {
            if (d.size() < 6 || (d.size() - 6) % 6 != 0) bad(where + ": bad MULRK record");
            uint16_t row = get16(d, 0), col = get16(d, 2);
            size_t n = (d.size() - 6) / 6;
            if (get16(d, d.size() - 2) != col + n - 1) bad(where + ": MULRK columns do not match its length");
            for (size_t k = 0; k < n; ++k)
                out.set(row, static_cast<uint16_t>(col + k), generalText(rkValue(get32(d, 4 + 6 * k + 2))));
        }
    }
    out.finish();
}

}  // namespace

std::vector<Sheet> parseWorkbookStream(std::string_view stream) {
    if (stream.empty()) bad("the workbook stream is empty");
    RecordReader in(stream, 0);
    checkBof(in.next(), kBofGlobals, "the workbook stream");
    struct Entry {
        uint32_t pos;
        std::string name;
    };
    std::vector<Entry> entries;
    std::vector<std::string> sst;
    for (;;) {
        Record r = in.next();
        if (r.type == kEof) break;
        if (r.type == kFilePass) bad("a password-protected workbook");
        if (r.type == kBoundSheet) {
            std::string_view d = r.data;
            if (d.size() < 8) bad("short BOUNDSHEET record");
            // Chart, macro and module sheets have no cells worth reading.
            if (static_cast<uint8_t>(d[5]) != 0) continue;
            entries.push_back({get32(d, 0), toUtf8(chars(d, 8, static_cast<uint8_t>(d[6]), d[7] & 0x01))});
        } else if (r.type == kSst) {
            std::vector<std::string_view> parts{r.data};
            while (in.nextIs(kContinue)) parts.push_back(in.next().data);
            sst = readSst(std::move(parts));
        }
    }
    std::set<uint32_t> positions;
    std::vector<Sheet> sheets;
    size_t total = 0;
    for (const Entry& e : entries) {
        if (!positions.insert(e.pos).second) bad("two sheets claim one place in the workbook stream");
        sheets.push_back({e.name, {}});
        readSheet(stream, e.pos, sst, sheets.back(), total);
    }
    return sheets;
}

}  // namespace kestro::xls::detail
