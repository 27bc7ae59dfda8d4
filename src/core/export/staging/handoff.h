#pragma once
// Exactly-once hand-off. A batch of finished text files whose records one
// bookkeeping step marks as sent goes through three steps:
//   1. journalHandOff: the files are flushed and a journal entry naming them,
//      their kinds, the archive name and the mark is written and flushed;
//   2. the caller marks the records sent (one statement or one transaction);
//   3. completeHandOff: each file goes into its archive (flushed) and is
//      deleted, the journal remembering each one; then the entry goes.
// A crash anywhere leaves an entry that the next export command's sweep
// (recoverHandOffs) finishes: a batch whose mark committed is archived —
// a file already in its archive is not added again —, a batch whose mark
// did not commit is dropped with its files, whose records are still unsent
// and will be written again.
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/app/session.h"

namespace kestro {

struct HandOff {
    enum class Mark { Day, Orders, Payments };
    Mark mark = Mark::Day;
    // What identifies the mark: Day: store, date; Orders: rno, sendtime (of
    // one order of the batch: they are marked in one transaction);
    // Payments: account, empty ("1" when rows without an account are its).
    std::map<std::string, std::string> keys;
    std::string zipName;
    std::string folder;                                      // data folder, with its separator
    std::vector<std::pair<std::string, std::string>> files;  // file name in the folder, kind
    std::string id;                                          // the entry's name; set when journaled
    std::string why;  // why its files wait: the last archive failure, kept in the entry
};

// Step 1. Files that do not exist are left out. Throws on a failure (the
// caller must then not mark), also when the run's archive already holds an
// entry of a file's name with other bytes: an entry is never replaced.
void journalHandOff(HandOff& h);
// Step 3. False when a file could not be archived: it stays, with its
// entry, for the next sweep (logged under fmKestro_MoveFile).
// why, when given, receives the failure.
bool completeHandOff(Session& session, const HandOff& h, std::string* why = nullptr);
// What becomes of a batch's files when its mark did not happen.
enum class Unmarked { KeepFiles, DropFiles };

// The mark did not happen: the entry goes, and the files as asked.
void abandonHandOff(const HandOff& h, Unmarked files);

// Steps 1 and 2: journals the batch, then runs the caller's mark. A mark the
// server refused abandons the batch (its files as ifRefused says)
// and rethrows. A mark whose answer was lost (the link dropped) may have
// gone through: the entry and the files stay for the sweep, which asks the
// books, and InDoubt is thrown. Step 3, completeHandOff, follows.
void journalAndMark(Session& session, HandOff& h, const std::function<void()>& mark, Unmarked ifRefused);

struct SweepResult {
    int delivered = 0;    // batches found marked and archived now
    int dropped = 0;      // batches found unmarked, dropped to be written again
    int setAside = 0;     // entries that could not be read or named files outside the folder
    int failed = 0;       // entries left for the next sweep
    std::string problem;  // the first failure, in words
};

// The sweep: every entry a crash left in the data folder, finished or
// dropped as its mark says (asked of the head office). False when an entry
// could not be finished or its mark not read; it stays for the next sweep.
// An entry that cannot be read, or that names a file outside the data
// folder, is renamed aside (".bad") and nothing it names is touched.
bool recoverHandOffs(Session& session, const std::string& folder, SweepResult* result = nullptr);

// The entries waiting in the data folder's journal: batches journaled but
// not yet archived (or whose mark is still to be decided), without changing
// anything. Entries that cannot be read are named in unreadable.
std::vector<HandOff> pendingHandOffs(const std::string& folder, std::vector<std::string>* unreadable = nullptr);

// The journal folder of a data folder.
std::string journalFolderOf(const std::string& folder);

// Refuses (Refused, 75) a file a journal entry of its folder still names:
// marked sent and waiting for its archive, it must not be written anew.
void refuseIfWaiting(const std::string& path);

// What the sweep asks the head office: is the day, the order or the
// account's payments marked? A date comes as its SQL literal.
std::string dayMarkedSql(const std::string& qDate, const std::string& storeId);
std::string orderMarkedSql(const std::string& rno);
std::string paymentsClaimedSql(const std::string& accountCond);

// Adds a file to the archive zipName in folder/kind and deletes it, flushing
// the archive and its folder first. An entry of the same name and the same
// bytes already there is not added again. A kind of two levels has its
// first made too with MakeParents. Throws.
enum class KindFolder { MustHaveParent, MakeParents };
void archiveFile(Session& session, const std::string& path, const std::string& kind, const std::string& zipName,
                 KindFolder folder = KindFolder::MustHaveParent);

}  // namespace kestro
