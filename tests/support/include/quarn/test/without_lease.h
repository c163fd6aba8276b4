// A child process that is root in all but CAP_LEASE, for the tests of what
// the shredder does where a write lease cannot tell whether a file is open
// elsewhere.
#pragma once

#include <functional>
#include <string>

namespace quarn::test {

// Runs BODY in a forked child that lacks CAP_LEASE (dropped from its
// effective, permitted and inheritable sets, and from the bounding set) and
// returns BODY's return value as the child's exit status (0..255), or -1
// when the child could not be started (no fork, or the capability could not
// be dropped, in which case BODY does not run) or died by a signal. Lets a
// root test see what a user who neither owns a file nor has CAP_LEASE sees.
// The child keeps every other capability and ends with _exit, so BODY's
// assertions do not reach the test; it should answer through its value.
int runWithoutLease(const std::function<int()>& body);

// The errno value of a lease of `type` (F_RDLCK or F_WRLCK) on the file
// `path`, opened for reading; 0 when it is granted, and given back at once;
// -1 when the file cannot be opened. Without CAP_LEASE, a lease on a file
// of another user is refused with EACCES.
int leaseError(const std::string& path, int type);

}  // namespace quarn::test
