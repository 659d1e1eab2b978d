// List sources: the data behind a list pane. A list source presents one
// collection of the runtime as numbered items with texts, a title and a
// width; panes read a window of rows through it and never the collection
// itself.
//
//   KIND  COLLECTION                      ITEM TEXT             TITLE
//   0     symbols of one class            the symbol's text     the class ("sets", ...)
//   1     elements of an array variable   the formatted value   the array's name
//   2     a numbered range 1..n           "(i)"                 the title, else "(n)"
//   4     a constant list (type -8)       its text              the member's name
//   5     records of a record list        the record's data     the name, else "(n)"
//   6     visible nodes of a tree cursor  the label, else name  "(n)" (tree_cursor.h)
//   7     one text buffer                 the text              the name, else "(n)"
//
// Every list source is a handle of the runtime's list-source table, and owns
// what it shows or holds a handle to it: a record list is named by its
// storage-engine handle (or owned), a text buffer by its runtime address (or
// owned). When the list behind a source closes the source turns empty, and
// a use sets error 531. LsrcFree frees the source and what it owns.
//
// Rows are read one at a time: Goto(0, n) makes row n current, ItemText()
// gives it. A record list source reaches row n through the list's page
// directory, without reading the records before it.
//
// An array descriptor (the copies at the end) is the symbol index of a
// one-dimensional array variable of texts (type n > 0) in the current
// runtime: its one dimension (SymbolRecord word 7: a set's symbol index or
// the negated size) gives the element count, its data the elements, each
// (n - 1) / 4 + 1 words of the n characters padded with NULs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct KeySet;
struct RecList;

inline constexpr int kLsrcSymbols = 0;
inline constexpr int kLsrcArrayGrid = 1;
inline constexpr int kLsrcNumbered = 2;
inline constexpr int kLsrcFileList = 3;  // a FILE definition held open; no items
inline constexpr int kLsrcSymbolValues = 4;
inline constexpr int kLsrcRecordList = 5;
inline constexpr int kLsrcOutline = 6;
inline constexpr int kLsrcTextBuffer = 7;

inline constexpr int kLsrcMaxDims = 10;
inline constexpr int kLsrcNameBytes = 24;
inline constexpr int kLsrcEditBytes = 256;
inline constexpr int kLsrcTitleBytes = 255;

struct LsrcDimension {
    std::int32_t count = 0;    // items
    std::int32_t current = 0;  // the current item, from 1
    std::int32_t first_shown = 1;
};

// The twelve methods, in the order of their slots. A kind that has no use
// for a method keeps the default, which does nothing.
class ListSource {
  public:
    explicit ListSource(int kind) : kind_(kind) {}
    virtual ~ListSource() = default;
    ListSource(const ListSource&) = delete;
    ListSource& operator=(const ListSource&) = delete;

    int kind() const { return kind_; }
    int dims() const { return dims_; }
    // Dimension `part` (1..dims) or the items (0: dimension 1).
    const LsrcDimension& dim(int part) const { return dim_[Part(part)]; }
    void SetFirstShown(int part, std::int32_t n) { dim_[Part(part)].first_shown = n; }

    // 0: item n of dimension `part` is current now; 1: n lies outside
    // 1..count and nothing changed.
    virtual int Goto(int part, std::int32_t n);
    // The title of the list (part 0) or of dimension `part`.
    virtual std::string Title(int part);
    // Inserts `delta` blanks (delta > 0) or deletes -delta characters at
    // `position` of the current item's text; the text from the position on,
    // writable until the next call on the source, nullptr when refused (out
    // of range, past the capacity, read-only).
    virtual char* Edit(int delta, int position);
    // The current item's prefix data (a record list's), else empty.
    virtual std::string ItemData() { return {}; }
    // Inserts an item behind the current one and makes it current; 0 done,
    // 1 refused.
    virtual int Insert(const char* /*text*/, int /*length*/, const void* /*prefix*/) { return 1; }
    // The widest item in characters.
    virtual int Width() { return 0; }
    virtual int Clear() { return 0; }
    virtual int Delete() { return 1; }
    // Writes a changed edit back into the collection; 0 done or nothing to
    // write, -1 when it could not be written.
    virtual int Commit() { return 0; }
    virtual void MarkChanged() {}
    virtual std::int32_t Count(int part);
    // Loads the current item's text into the edit buffer; 0 done.
    virtual int Load() { return 0; }
    // The current item's text, valid until the next call on the source.
    virtual std::string_view ItemText() = 0;

  protected:
    static int Part(int part) { return part < 1 || part > kLsrcMaxDims ? 0 : part - 1; }
    int kind_;
    int dims_ = 1;
    LsrcDimension dim_[kLsrcMaxDims];
};

// The list source a handle names; nullptr with error 531 when it names none.
ListSource* LsrcUse(std::uint32_t handle);
// The same without setting the error word.
ListSource* LsrcFind(std::uint32_t handle);
// Commits a pending edit, then frees the source and what it owns. 0, or -1
// (error 531) for a handle that names none.
int LsrcFree(std::uint32_t handle);
// Frees every source (the runtime's end).
void LsrcFreeAll();
// A handle for a source made by C++ code; 0 (error 531) when the table is full.
std::uint32_t LsrcAdd(std::unique_ptr<ListSource> source);

// ---- Creators: each gives a handle, 0 when nothing was made ----

// LsrcCreateRecordList (list, label, label length, record n): kind 5 over
// the records of the storage engine's record list or key set `list` (a
// handle of EngIfs, or of a loaded specification's set list or key set,
// runtime/engines/eng_mth.h), or over record n alone when n is not 0; an empty list
// first gets one empty record. The label (cut to 24 characters) is its
// title. 0 when the handle names no list (error 531), n lies past the
// records, or memory or handles ran out.
std::uint32_t LsrcCreateRecordList(std::uint32_t list, const char* label, int label_length,
                                   std::uint32_t record);
// The same over all records of a list the source owns from now on: it goes
// with the source, through the owner's deleter (RecListFreeInMemory for a
// list of RecListCreateInMemory; a RecListClose for a list of an open store,
// which may close before it).
using LsrcOwnedList = std::unique_ptr<RecList, void (*)(RecList*)>;
std::uint32_t LsrcCreateOwnedRecordList(LsrcOwnedList list, const char* label, int label_length);

// LsrcCreateNumbered (title, n): kind 2, items "(1)".."(n)".
std::uint32_t LsrcCreateNumbered(const char* title, int title_length, std::int32_t n);

// LsrcCreateTextBuffer: kind 7 over `text_length` characters of a text
// buffer in runtime memory at `address` that holds `capacity` characters
// and a NUL. Goto(1, p) sets the character position (0..length); Edit and
// Insert change the text there within the capacity; both are refused when
// read-only. 0 when the buffer is not in runtime memory (error 529).
std::uint32_t LsrcCreateTextBuffer(std::uint32_t address, const char* name, int name_length,
                                   int text_length, int capacity, bool read_only);
// The same over a text the source owns.
std::uint32_t LsrcCreateOwnedText(std::string text, const char* name, int name_length, int capacity,
                                  bool read_only);

// LsrcCreateSymbolList (class, start symbol): kind 0 over the chain of the
// program's symbols of a class (1 sets, 2 variables, 3 tables, 4 functions,
// 5 procedures, 6 files...: code words 10-19); the start symbol's item is
// its first shown. 0 for an empty chain.
std::uint32_t LsrcCreateSymbolList(int symbol_class, std::uint32_t start);
// LsrcCreateSymbolValues (handle, index): kind 4 over the texts of the
// constant list (a member whose type code is -8) that SegSymbolRecord finds
// for the pair, titled with the member's name. 0 when it names no such
// member or the list is empty.
std::uint32_t LsrcCreateSymbolValues(std::uint32_t handle, std::uint32_t index);
// Kind 0 over these symbols of a class, in this order, the first current.
// 0 for none.
std::uint32_t LsrcCreateSymbolsOf(int symbol_class, std::vector<std::uint32_t> symbols);
// LsrcCreateFiltered (file list, mode): the sets (mode 2) or the variables
// (mode 1) of the block file that the kind-3 list holds open, in the order
// of its name index, each made a symbol of the program as a reference to
// the file makes it (its set members, a variable's description); an object
// that cannot be made is left out. Kind 0 on the first; 0 when none is
// kept, the list is no open block file's, or its index is damaged.
std::uint32_t LsrcCreateFiltered(std::uint32_t file_list, int mode);
// LsrcCreateArrayGrid (array): kind 1 over the elements of an array variable
// (the record of its alias chain that holds the data, paged in first when
// it lives in a file), one dimension per index. Each element shows as its
// type formats it; Load takes its text into the edit buffer, Commit (also
// run by Goto and LsrcFree) parses it back into the element. 0 with error
// 527 when the chain holds no data, 0 for a symbol that is no array or whose
// elements do not fit its data.
std::uint32_t LsrcCreateArrayGrid(std::uint32_t array);
// A new grid over the array of grid `grid`.
std::uint32_t LsrcCreateSameGrid(std::uint32_t grid);
// A list over the set that indexes dimension d (from 0) of grid `grid`: a
// grid over the set's value variable when it has one, else a numbered list
// of the dimension's size titled with the set's name.
std::uint32_t LsrcCreateForDimension(std::uint32_t grid, int d);
// The linear index (from 0, first dimension fastest) of a grid's current
// element; -1 for a source of another kind.
int LsrcCurrentIndex(std::uint32_t grid, std::int32_t* out);
// IstAddSetMember (set, value): adds the element number to the set's member
// list unless there. A full list (as many members as its capacity, or as
// elements when the capacity word is 0) starts over with the value alone.
// Error 521 (the set in the I/O status) when the list holds as many members
// as the set has elements but less than its capacity. 0, or -1.
int IstAddSetMember(std::uint32_t set, std::int32_t value);

// LsrcOpenFileList (file symbol, name, mode, message buffer): opens the FILE
// definition in the mode (JobOpenDefinedFile, the name in the line buffer)
// and gives a kind-3 handle that holds it. 0 when the name is empty
// ("Invalid file name") or the open failed (the error's message, its points
// but a final one made blanks, into the buffer, cut to its capacity).
// LsrcCloseFileList (list, message buffer): closes the file's unit and frees
// the handle; the close's result. With no open unit: "File not currently
// opened!" and 0.
std::uint32_t LsrcOpenFileList(std::uint32_t file, const char* name, int name_length, int mode,
                               char* message, int capacity);
int LsrcCloseFileList(std::uint32_t list, char* message, int capacity);

// ---- Copies between record lists and arrays ----

// LsrcCopyToArray (records, first, second): copies record i's data into
// element i of the first array (cut to its text length), and, when second
// is not 0, the record's prefix into element i of the second. -1 when the
// records are null or empty, an array is no one-dimensional text array or
// has fewer elements than the list has records, or a value cannot be written
// (the error word tells); else 0.
//
// RecordListFillFromArray (list place, key set, first, second): one of the
// two holders is given. A record list is emptied, keeping its directory
// entry (its name still finds it), takes the second array's text length as
// its prefix length (0 without one) and receives one record per non-empty
// element of the first array, in element order, with element i of the
// second array as its prefix. A key set must be empty (the store cannot
// empty an index in place) and of texts: each non-empty element becomes a
// key. -1 on a missing holder, an array that is no one-dimensional text
// array or has no elements, a prefix longer than a record may be, a
// non-empty or numeric key set, or a failed insert; else 0.
int LsrcCopyToArray(RecList* records, std::int32_t first, std::int32_t second);
int RecordListFillFromArray(RecList** list_place, KeySet* set, std::int32_t first,
                            std::int32_t second);
