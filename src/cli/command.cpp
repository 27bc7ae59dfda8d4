#include "cli/command.h"

#include <filesystem>

#include "cli/head_office.h"

namespace kestro::cli {

// Options are looked up before operands, so a name declared as both returns the option's value.
std::string Args::value(const std::string& name) const {
    auto it = values.find(name);
    if (it != values.end()) return it->second;
    auto op = operands.find(name);
    return op == operands.end() ? std::string() : op->second;
}

// Operands come first, then options, and optional parts are bracketed; export-day gives "DATE
// [--store ID] [--orders-only]".
std::string Command::usage() const {
    std::string u;
    auto add = [&](const std::string& part) { u += (u.empty() ? "" : " ") + part; };
    for (const auto& o : operands()) add(o.required ? o.name : "[" + o.name + "]");
    for (const auto& o : options()) {
        const std::string part = o.name + (o.value.empty() ? "" : " " + o.value);
        add(o.required ? part : "[" + part + "]");
    }
    return u;
}

Args Command::parse(const std::vector<std::string>& argv) const {
    Args args;
    const auto opts = options();
    const auto ops = operands();
    size_t nextOperand = 0;
    for (size_t i = 0; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        // A lone "-" is one character long, so it is taken as an operand, not an option.
        if (a.size() > 1 && a[0] == '-') {
            std::string key = a, inlineValue;
            bool hasInline = false;
            // Only a "--" option is split at "="; "-x=1" stays whole as the key and is then
            // refused as unknown.
            if (size_t eq = a.find('='); eq != std::string::npos && a.rfind("--", 0) == 0) {
                key = a.substr(0, eq);
                inlineValue = a.substr(eq + 1);
                hasInline = true;
            }
            const Option* declared = nullptr;
            // When two declared options share a name, the later one in options() is used.
            for (const auto& o : opts)
                if (o.name == key) declared = &o;
            if (!declared) throw UsageError{"unknown option " + key};
            if (declared->value.empty()) {
                if (hasInline) throw UsageError{key + " takes no value"};
                args.values[key] = "";
            } else if (hasInline) {
                args.values[key] = inlineValue;
            } else {
                // The next argument is taken as the value even when it starts with a dash, so
                // "--store --orders-only" stores "--orders-only" as the store ID.
                if (i + 1 >= argv.size())
                    throw UsageError{key + " needs " +
                                     (declared->missing.empty() ? "a " + declared->value : declared->missing)};
                args.values[key] = argv[++i];
            }
            continue;
        }
        // The message is "takes no arguments" only when the command declares neither operands nor
        // options.
        if (nextOperand >= ops.size())
            throw UsageError{ops.empty() && opts.empty() ? "takes no arguments" : "unexpected argument " + a};
        const Operand& operand = ops[nextOperand++];
        std::string value = a;
        // A path operand is made absolute against the current folder; if that fails, the text is
        // kept as given.
        if (operand.path) {
            if (value.empty()) throw UsageError{operand.name + " is empty"};
            std::error_code ec;
            std::filesystem::path absolute = std::filesystem::absolute(value, ec);
            if (!ec) value = absolute.string();
        }
        args.operands[operand.name] = value;
    }
    // Operands after the last one given must all be optional, else the first required one is named
    // as missing.
    for (size_t k = nextOperand; k < ops.size(); ++k)
        if (ops[k].required) throw UsageError{ops[k].name + " is missing"};
    for (const auto& o : opts)
        if (o.required && !args.has(o.name)) throw UsageError{o.name + " is missing"};
    return args;
}

// A command that is not exclusive passes an empty alert name, so a failed connect is only printed.
int HeadOfficeCommand::execute(Session& session, const Args& args) {
    // Only a command that works is a run to alert on; status is the watchers' own.
    if (!checkProvider(session) || !connectHeadOffice(session, exclusive() ? name() : "")) return 1;
    return run(session, args);
}

}  // namespace kestro::cli
