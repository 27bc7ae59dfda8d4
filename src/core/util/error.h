#pragma once
// The engine's errors, by what happened: inside a procedure code throws
// them; at the procedure's boundary a catch writes the error-log entry under
// the procedure's tag and takes the procedure's own exit path. Callers that
// must act differently catch by type:
//   Error             a number and a description, what every log needs;
//   DbError           the server refused a statement (it did not take effect);
//   BrokenConnection  the link dropped before an answer came: a change sent
//                     in it (a mark, a COMMIT) may have taken effect or not;
//   InDoubt           a mark whose answer was lost: only the books can tell;
//   Refused           a value or a state the program will not act on.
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
    Error(long number, const std::string& description) : std::runtime_error(description), number_(number) {}
    long number() const { return number_; }
    std::string description() const { return what(); }

private:
    long number_;
};

// The server's answer to a statement: its native code, its message, the SQL
// text that failed and the five-character SQLSTATE.
class DbError : public Error {
public:
    DbError(long nativeCode, const std::string& description, std::string sql, std::string sqlState = {})
        : Error(nativeCode, description), sql_(std::move(sql)), sqlState_(std::move(sqlState)) {}
    const std::string& sql() const { return sql_; }
    const std::string& sqlState() const { return sqlState_; }

private:
    std::string sql_;
    std::string sqlState_;
};

// The link dropped: nothing more goes out on it.
class BrokenConnection : public DbError {
public:
    using DbError::DbError;
    explicit BrokenConnection(const DbError& e) : DbError(e) {}
};

// A mark sent on a link that dropped before its answer: the batch stays in
// the journal and the books decide at the next sweep.
class InDoubt : public BrokenConnection {
public:
    explicit InDoubt(const BrokenConnection& e) : BrokenConnection(e) {}
};

class Refused : public Error {
public:
    using Error::Error;
};

// The SQL text a failure came with, or empty.
inline std::string sqlOf(const std::exception& e) {
    const auto* d = dynamic_cast<const DbError*>(&e);
    return d ? d->sql() : std::string();
}

}  // namespace kestro
