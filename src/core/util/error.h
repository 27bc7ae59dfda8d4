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

private:
    long number_;
    std::string sql_;
    std::string sqlState_;
};

}  // namespace kestro
