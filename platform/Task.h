#pragma once
// Fire-and-forget background work that is not tied to a queue (a "task"). Each runs on its own thread.
//
// Lifetime rule at the end of a process: nothing queued or running in the background may outlive the
// objects it uses. Static objects are destroyed at exit in the reverse order of their making, so a
// job still running then (or a queue running its last jobs from its destructor) can reach one that is
// already gone. Every orderly end of a process (the application quitting, a verb ending its run, a
// test program ending) therefore calls settleForExit() first, while everything is still alive. The
// tasks' own bookkeeping is made once and never destroyed, so a task that is still finishing when a
// process is killed without settling never touches a destroyed lock.
#include <functional>

namespace platform::Task {

void detached(std::function<void()> body);
// Wait until every detached task started so far has finished (tests and orderly exit).
void waitAll();
// How many detached tasks are running now.
int running();

// The orderly end of a process: wait until no detached task runs and every serial queue has run what
// it holds, again and again, since a task may queue a job and a job may start a task. Delayed queue
// jobs not yet due are not waited for. Gives up after `limitSeconds` (a job that never ends must not
// hold the process forever), naming what was still busy on stderr; true when everything settled.
bool settleForExit(double limitSeconds = 5);
// Ends the process with `status`, its output flushed. After settling, through the exit handlers; when
// settling gave up, at once: work still running must not see the process's objects torn down under it
// (nor a busy queue's destructor wait for it).
[[noreturn]] void endProcess(int status, bool settled);

// Whether nothing a running task does can happen before the virtual clock moves: no task runs, or
// every one waits for virtual time to pass (tests move the clock only then).
bool waitingForClock();

// Bumped whenever a task starts or a queued job begins: settleForExit's "did anything run" check.
unsigned long long activity();
void noteActivity();

}  // namespace platform::Task
