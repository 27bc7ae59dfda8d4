#pragma once
// Customer order export and deposit payment file.
#include <string>

namespace kestro {

// Customer orders: without a date, the automatic mode (orders shipping from
// yesterday on that are new or changed since their last export); with a date,
// every order of that order date.
bool GenPOFile(const std::string& orderDate = "");

}  // namespace kestro

namespace kestro {
// Deposit payments not yet sent, one file per bank account and store.
bool GenPayFile();
}  // namespace kestro
