/*
 * Builds the statements that read invoices from a store's catalog. The date bounds arrive already
 * as SQL literals; invoice numbers are quoted with QuotStr, and a POS id with QuotExact.
 */
#include "core/export/invoice/invoice_sql.h"

#include "core/util/text.h"

namespace kestro::inv {

std::string invoicePosIdsSql(const std::string& qFrom, const std::string& qTo) {
    return "select distinct posid from invoice " + std::string(" where opdate >= ") + qFrom +
           "   and opdate <= " + qTo + "order by posid ";
}

// The POS id as stored: QuotExact keeps its blanks.
std::string posInvoicesSql(const std::string& qFrom, const std::string& qTo, const std::string& posId) {
    return "select invno , opdate, invamt , delmark , InvMonth , posid from invoice " +
           std::string(" where opdate  >= ") + qFrom + "   and opdate <= " + qTo +
           "   and posid = " + QuotExact(posId) + "order by invno ";
}

// NULL and empty are asked for separately because "= ''" never matches a NULL posid.
std::string invoicesWithoutPosSql(const std::string& qFrom, const std::string& qTo, bool isNull) {
    return "select invno from invoice " + std::string(" where opdate >= ") + qFrom + "   and opdate <= " + qTo +
           (isNull ? "   and posid is null " : "   and posid = '' ") + "order by invno ";
}

// The subquery's distinct check numbers mean a check behind several invoices of the range adds its
// NT lines once.
std::string ntAmountSql(const std::string& firstInvNo, const std::string& lastInvNo) {
    return "select sum(amt) as sumAmt from orderi " + std::string(" where refcheckno in ( ") +
           " select distinct checkno from invoice " + " where invno >= " + QuotStr(firstInvNo) +
           " and invno <= " + QuotStr(lastInvNo) + " )" + " and itemtype = 'NT' ";
}

// upper() makes the parameter's id match in any letter case.
std::string invHead1Sql() { return "select * from xxparam where upper(paramid) = 'INVHEAD1' "; }

// All columns are selected because listLine reads InvNo, InvMonth, DelMark, InvAmt, BNo and
// InvDate by name.
std::string invoiceListSql(const std::string& qFrom, const std::string& qTo) {
    return "select *  from invoice " + std::string(" where opdate >= ") + qFrom + "   and opdate <= " + qTo +
           "order by InvNo ";
}

}  // namespace kestro::inv
