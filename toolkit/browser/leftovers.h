// What the web engine would leave behind when the game ends, ended and removed as it ends.
//
// WebKit lets a busy web process run on for ten seconds after its window is gone (then it
// prints on our stderr), writes its sandbox's information under the runtime folder and never
// removes it, and a folder of ours may still wait for the engine when the player quits. At exit
// every process this one started is killed, but for the desktop's browsers it handed an address
// to, and those files and folders are removed.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace toolkit::browser {

// The processes below `root`, children first, then theirs, leaving out the subtrees of `spared`.
std::vector<pid_t> descendants_of(pid_t root, const std::vector<pid_t>& spared);

// A browser the desktop started for an address: it is the player's, and outlives the game.
void spare_at_exit(pid_t browser);
// A folder of ours to remove at exit, if it is still there.
void remove_at_exit(const std::string& dir);
// The whole of a file of /proc; empty when it cannot be read (the process has just ended: a read
// then fails with ESRCH, which the C++ streams would throw).
std::string read_proc_file(const std::string& path);
// Removes the folder and everything in it, never following a symbolic link.
void remove_tree(const std::string& dir);

// Registers the clean-up at exit, once. Call when the engine is first used.
void clean_up_at_exit();

}  // namespace toolkit::browser
