#pragma once
// The invoice statements on a store's catalog, one builder each. The range
// comes as SQL literals (QuotDate) of its first and last day.
#include <string>

namespace kestro::inv {

std::string invoicePosIdsSql(const std::string& qFrom, const std::string& qTo);
std::string posInvoicesSql(const std::string& qFrom, const std::string& qTo, const std::string& posId);
// The invoices of the range whose POS id is NULL (isNull) or empty.
std::string invoicesWithoutPosSql(const std::string& qFrom, const std::string& qTo, bool isNull);
// The NT lines' amount of the checks of an invoice number range.
std::string ntAmountSql(const std::string& firstInvNo, const std::string& lastInvNo);
std::string invHead1Sql();
std::string invoiceListSql(const std::string& qFrom, const std::string& qTo);

}  // namespace kestro::inv
