#include "core/export/record.h"

#include "core/util/datetime.h"
#include "core/util/error.h"
#include "core/util/numbers.h"

namespace kestro {

namespace {

bool isBar(char c) { return c == '|' || c == kFormatBar; }

// A value's "|" that would read as a field separator: beside another bar
// (the format's own too), or at the field's start or end.
std::string mendBars(const std::string& value) {
    if (value.find('|') == std::string::npos && value.find(kFormatBar) == std::string::npos) return value;
    std::string out = value;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '|') continue;
        const bool atEdge = i == 0 || i + 1 == value.size();
        const bool paired = (i > 0 && isBar(value[i - 1])) || (i + 1 < value.size() && isBar(value[i + 1]));
        if (atEdge || paired) out[i] = kMendedBar;
    }
    for (char& c : out)
        if (c == kFormatBar) c = '|';
    return out;
}

}  // namespace

std::string joinFields(std::initializer_list<std::string> fields) {
    std::string line;
    bool first = true;
    for (const auto& f : fields) {
        if (!first) line += "||";
        line += mendBars(f);
        first = false;
    }
    return line;
}

std::string num(std::string_view text) { return numStr(val(text)); }
std::string num(double value) { return numStr(value); }

double taxPart(double net) { return net - Int(net / 1.05 + 0.5); }

std::string dateField(std::string_view text, std::string_view pattern) {
    if (text.empty()) return {};
    auto d = parseDate(text);
    if (!d) throw Error(kErrTypeMismatch, "Type mismatch: '" + std::string(text) + "' is not a date");
    return formatDate(*d, pattern);
}

}  // namespace kestro
