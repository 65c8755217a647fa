#pragma once
// Where things live. Everything the Mac keeps in the home folder stays at the same relative path
// under $HOME, so a test that points HOME at a scratch folder is fully isolated.
#include <string>
#include <string_view>

namespace platform::Paths {

std::string home();                    // $HOME (never the password database: tests move HOME)
std::string murmeloDir();              // ~/.murmelo (not created here)
std::string ensureMurmeloDir();        // ~/.murmelo, created owner-only (0700) when missing
std::string library();                 // ~/Library
std::string applicationSupport();      // ~/Library/Application Support
std::string caches();                  // ~/Library/Caches
std::string logs();                    // ~/Library/Logs
std::string preferences();             // ~/Library/Preferences
std::string launchAgents();            // ~/Library/LaunchAgents
// The per-user temporary folder: $TMPDIR when set, else a 0700 folder of this user's own under /tmp
// (never a shared folder: files there may hold the person's audio or words). Created when missing.
std::string temporaryDirectory();
// A Mac location outside the home folder ("/Applications", "/private/var/db/...") mapped under
// $HOME/.macroot, so product code keeps and compares the Mac path text.
std::string system(std::string_view macPath);

std::string join(std::string_view a, std::string_view b);
std::string parent(std::string_view path);
std::string lastComponent(std::string_view path);
// A leading "~" or "~/" becomes the home folder.
std::string expandTilde(std::string_view path);
// The path as the Mac's standardizingPath gives it: a leading tilde expanded, "." and ".." components
// resolved as text and a trailing separator removed ("/" stays "/"). Links are not followed.
std::string standardize(std::string_view path);

}  // namespace platform::Paths
