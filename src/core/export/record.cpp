#include "core/export/record.h"

#include "core/util/datetime.h"
#include "core/util/error.h"
#include "core/util/numbers.h"

namespace kestro {

std::string joinFields(std::initializer_list<std::string> fields) {
    std::string line;
    bool first = true;
    for (const auto& f : fields) {
        if (!first) line += "||";
        line += f;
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
