/*
 * Builds the text records of the transaction files. joinFields turns each Field into one written
 * field, passing its value and after-part through mendBars, and Record::text joins the fields with
 * "||". The helpers below format numbers, the included 5% tax and dates for those fields.
 */
#include "core/export/record.h"

#include "core/util/datetime.h"
#include "core/util/error.h"
#include "core/util/numbers.h"

namespace kestro {

namespace {

// The value with each "|" that would read as a field separator made the
// full-width one; false when there was none.
bool mendBars(std::string& value) {
    if (value.find('|') == std::string::npos) return false;
    const std::string in = std::move(value);
    value.clear();
    bool mended = false;
    for (size_t i = 0; i < in.size(); ++i) {
        // A bar shifts only at either end of the value or beside another bar, so "a||b" has both
        // bars written as kFullWidthBar while "a|b" keeps its one.
        const bool shifts = in[i] == '|' && (i == 0 || i + 1 == in.size() || in[i - 1] == '|' || in[i + 1] == '|');
        if (shifts) {
            value += kFullWidthBar;
            mended = true;
        } else {
            value += in[i];
        }
    }
    return mended;
}

}  // namespace

std::string Record::text() const {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) line += "||";
        line += fields[i];
    }
    return line;
}

Record joinFields(std::initializer_list<Field> fields) {
    Record r;
    r.fields.reserve(fields.size());
    for (const Field& f : fields) {
        std::string value = f.value, after = f.after;
        bool mended = mendBars(value);
        // mendBars(after) is called before the || so that it runs even when value was already
        // mended.
        if (!f.format.empty()) mended = mendBars(after) || mended;
        r.fields.push_back(f.format.empty() ? value : value + f.format + after);
        if (mended) r.mended.push_back(r.fields.size() - 1);
    }
    return r;
}

std::string num(std::string_view text) { return numStr(val(text)); }
std::string num(double value) { return numStr(value); }

// For 105, 105 / 1.05 + 0.5 gives about 100.5 and its Int is 100, so the tax part is 5.
double taxPart(double net) { return net - Int(net / 1.05 + 0.5); }

std::string dateField(std::string_view text, std::string_view pattern) {
    if (text.empty()) return {};
    auto d = parseDate(text);
    if (!d) throw Error(kErrTypeMismatch, "Type mismatch: '" + std::string(text) + "' is not a date");
    return formatDate(*d, pattern);
}

}  // namespace kestro
