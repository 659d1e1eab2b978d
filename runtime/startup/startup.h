// The runtime's start and end inside Pelinar: the preflight checks, loading
// the language description "Pelinar.pak" and opening the interface
// description "Pelinar.vxc", building the main session and typing the start
// symbol or the command tail into it; at the end saving the value area and
// freeing what start-up made.
//
// Both files are looked for in the current directory, then in each directory
// of PATH (split at ':', joined with '/'; an empty entry gives "/" + name).
// Each is opened for reading and writing, or for reading alone when that is
// all the installation allows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/startup/lang_description.h"

struct IfsConfig;
struct IfsStore;
struct IfsStream;

// Start mode flags.
inline constexpr std::uint32_t kStartSingleInstance = 1;
inline constexpr std::uint32_t kStartMemoryCheck = 2;
inline constexpr std::uint32_t kStartNeedsInterface = 4;  // "Pelinar.vxc" required

inline constexpr std::uint32_t kMinFreePageFile = 30720000;  // bytes
inline constexpr std::size_t kCommandTailMax = 256;
inline constexpr std::uint32_t kMainDirectoryBytes = 900000;
inline constexpr std::uint32_t kMainValueCells = 20000;
inline constexpr std::uint32_t kMainActionBytes = 5000;
inline constexpr int kMainWidth = 640;
inline constexpr int kMainHeight = 480;
inline constexpr std::uint32_t kInterfaceStream = 4;  // the segment unit's stream in the .vxc
inline constexpr int kInterfaceUnit = 1;
inline constexpr std::uint32_t kSizeUnitBytes = 4096;  // the language description's size unit
inline constexpr int kMainVisibleEnabled = 3;  // the main record's flags: visible 2, enabled 1

inline constexpr const char* kAppName = "Pelinar";
inline constexpr const char* kPakName = "Pelinar.pak";
inline constexpr const char* kVxcName = "Pelinar.vxc";

// Texts of the start-up failures.
inline constexpr const char* kStartupCaption = "Startup Problems";
inline constexpr const char* kMultipleInstances = "Multiple Instances Program is already running.";
inline constexpr const char* kLowMemory =
    "Program can not start up due to a low virtual memory\ncondition.  You must free up space on "
    "your swap hard drive before\ncontinuing.  Consult 'readme.txt' that came with the Veso "
    "Trun\ninstallation for assistance.";
inline constexpr const char* kNoLanguageMemory = "Insufficient memory for language description.";
inline constexpr const char* kNoInterfaceMemory =
    "Insufficient memory for user interface description.";
inline constexpr const char* kInterfaceDamaged =
    "The interface description file is not well-formed.";
inline constexpr const char* kMissingFileCaption = "Missing File";
inline constexpr const char* kMissingInterface = "The VXC files is either\nmissing or corrupt.";

// What start-up made, kept until shut-down.
struct StartupState {
    std::uint32_t start_mode = 0;
    std::FILE* pak = nullptr;  // the language description, open until shut-down
    std::string pak_path;      // as opened
    bool pak_read_only = false;
    LangDescription lang;
    IfsConfig* config = nullptr;            // every paged record file of the runtime
    IfsStore* interface = nullptr;          // "Pelinar.vxc", null without one
    IfsStream* interface_stream = nullptr;  // its stream 4, once opened
    std::string interface_path;
    std::string tail;               // the command tail
    std::uint32_t preferences = 0;  // the current preferences object (SegObjectAddress), 0 none
    int char_width = 0;             // the console's character cell
    int char_height = 0;
    int console_right = 0;  // the console window's last column and row
    int console_bottom = 0;
    bool started = false;
};
StartupState& RtState();

// The names tried for `name`, in order: itself, then each PATH directory
// (`path` null: no PATH) with '/' and the name.
std::vector<std::string> RtSearchNames(const char* name, const char* path);
// Opens the first of them that opens, "r+b" or else "rb"; null when none.
std::FILE* RtOpenOnSearchPath(const char* name, std::string* opened, bool* read_only);

// The command tail of a command line: after a leading double-quoted program
// path, else after the first blank (none: empty); trimmed, at most 256
// characters.
std::string RtCommandTail(const char* command_line);
// The pieces typed for a tail: split at ';', each trimmed.
std::vector<std::string> RtTailPieces(const std::string& tail);
// The failure text of the free page-file check, empty when it passes.
std::string RtMemoryMessage(std::uint32_t free_page_file);
// The language description texts of the file checks.
std::string RtPakNotFound(const char* name);
std::string RtPakNotWellFormed(const std::string& opened);

// The checks of start-up, in order; each failure writes its text to
// `message` and returns null (what it opened is closed again). An empty
// message means success: the result is the interface description, or null
// when there is none or a command tail replaces it. `tail` gets the tail.
IfsStore* RtPreflight(std::string* message, std::string* tail);
// Opens `name` as an interface description under `config`: read-write, or
// else read-only. Null when it does not open; *damaged then tells whether a
// file of that name is there all the same (and is no store).
IfsStore* RtOpenInterfaceFile(const char* name, IfsConfig* config, bool* damaged);
// Loads the main segment of the open interface description (RtState()) into
// the current session from its stream 4, attached as unit 1, and takes the
// first entry of its preferences list; false, with the unit closed again and
// the error word set, when it does not load.
bool RtLoadInterface();
// The PackedName of the entry procedure the loaded main segment names: the
// word before its record; 0 when there is none or the loaded symbols cannot
// hold it.
std::int32_t RtEntryName();
// Writes the current session's value words back into the interface
// description's main segment through its stream 4 opened anew (the program
// may have closed unit 1 or put another file there); nothing without one.
void RtSaveInterfaceValues();
// The whole start-up: 0 started, 1 failed (the failure was shown and
// everything made so far freed). The main session is made with the sizes of
// the language description; the main segment of the interface description
// is loaded from its stream 4 as unit 1, and the first entry of its
// preferences list becomes the current preferences.
std::uint32_t RtStartup();
// Saves the value area into the interface description, frees every session
// (SessShutdown) and what start-up made.
void RtShutdown();
// Sets the start mode word (AppInitialize sets 3).
void RtSetStartMode(std::uint32_t mode);

// The runtime's start as the main window's WndInit calls it: installs the
// engines in their order, registers the HTML view, starts the conversation
// layer, sets the start mode to 3 and runs RtStartup; 0 started, 1 failed.
std::uint32_t AppInitialize();
// The runtime's end as WndExit calls it: the conversation layer, language
// code's stores, then RtShutdown.
void AppTerminate();
