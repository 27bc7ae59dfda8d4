#pragma once
// The one exception type of the engine. Inside a procedure code throws it;
// at the procedure's boundary a catch writes the error-log entry under the
// procedure's tag and takes the procedure's own exit path.
#include <stdexcept>
#include <string>

namespace kestro {

// Classic run-time error numbers, used where no database code applies.
enum ErrNo : long {
    kErrInvalidCall = 5,
    kErrTypeMismatch = 13,
    kErrObjectNotSet = 91,
    kErrBadFileName = 52,
    kErrFileNotFound = 53,
    kErrPermissionDenied = 70,
    kErrDiskFull = 61,
    kErrPathFileAccess = 75,
    kErrPathNotFound = 76,
};

class Error : public std::runtime_error {
public:
    // What a database failure says about the statement. Refused: the server
    // answered with an error, so it did not take effect. LinkLost: the link
    // dropped before an answer came; a change sent in it (a mark, a COMMIT)
    // may have taken effect or not, and only the books can tell.
    enum class Kind { Other, Refused, LinkLost };

    Error(long number, const std::string& description, std::string sql = {})
        : std::runtime_error(description), number_(number), sql_(std::move(sql)) {}

    long number() const { return number_; }
    std::string description() const { return what(); }
    // The SQL text that failed, when the error came from the database.
    const std::string& sql() const { return sql_; }
    // The five-character SQLSTATE of a database error; empty otherwise.
    const std::string& sqlState() const { return sqlState_; }
    Error& setSqlState(std::string state) {
        sqlState_ = std::move(state);
        return *this;
    }
    Kind kind() const { return kind_; }
    bool linkLost() const { return kind_ == Kind::LinkLost; }
    Error& setKind(Kind k) {
        kind_ = k;
        return *this;
    }

private:
    long number_;
    std::string sql_;
    std::string sqlState_;
    Kind kind_ = Kind::Other;
};

// A lost link by type, for a catch that wants only these; it is an Error of
// kind LinkLost, so a copy made as Error keeps the kind.
class LinkLostError : public Error {
public:
    LinkLostError(long number, const std::string& description, std::string sql = {})
        : Error(number, description, std::move(sql)) {
        setKind(Kind::LinkLost);
    }
};

// A value or a state the program will not act on (a store number another
// store owns, a name that would leave its folder). Whoever throws it has
// said why where the operator looks; the catcher counts it.
class Refused : public Error {
public:
    Refused(long number, const std::string& description) : Error(number, description) {}
};

// True when the failure is a lost link (a mark sent in it is in doubt).
inline bool isLinkLost(const std::exception& e) {
    const auto* x = dynamic_cast<const Error*>(&e);
    return x && x->linkLost();
}

}  // namespace kestro
