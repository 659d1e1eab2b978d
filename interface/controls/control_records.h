// The compiled records the control constructors read: one table per control
// type, each field once with its byte offset (from the record's type byte,
// offset 0) and width. The interface description's datasources must place
// their fields at these offsets; a record shorter than its type's length is
// refused by the constructor (nothing is read past the record).
//
// Common conventions: integers are little-endian, positions and sizes
// signed 16-bit; a text cell is a 16-bit index into the level's value-cell
// table (a length byte and the characters); a bitmap cell a 16-bit handle
// of the bitmap table; a variable a 32-bit variable reference; an action the
// 16-bit start of a WHEN list in the level's action string. States are 2
// yes / shown and 1 no / hidden; colour 0 means "the parent's default".
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// One entry of a layout table. The offset counts from the type byte, so the first field behind it
// is at 1, and as a u8 it can reach no byte past 255. The width must be 1, 2 or 4: RecGet and
// RecPut take every width other than 1 and 2 as four bytes, so a 3 would touch one byte too many.
// The name plays no part in reading or writing.
struct RecField {
    std::uint8_t offset;
    std::uint8_t width;  // bytes: 1, 2 or 4
    const char* name;
};

// Reads a field of a record whose length the caller has checked against the
// type's length: u8, u16, i16 or u32 by the field's width.
std::uint32_t RecGet(std::span<const std::uint8_t> record, RecField field);
// Sign-extends from the field's own width, for positions and sizes that may be negative. The bytes
// FE FF in a two-byte field give -2 here and 65534 from RecGet. It does not suit colours, counts
// or cells: a colour byte of 200 would come back as -56.
std::int32_t RecGetSigned(std::span<const std::uint8_t> record, RecField field);
// Writes a field (record builders and property overrides).
void RecPut(std::span<std::uint8_t> record, RecField field, std::uint32_t value);

// ---- 1 picture, 11 bytes ---------------------------------------------------
namespace picture_record {
// There is no flags word in this record, so x follows the type byte directly, two bytes earlier
// than in the check box or the frame.
inline constexpr RecField kX{1, 2, "x"};
inline constexpr RecField kY{3, 2, "y"};
inline constexpr RecField kWidth{5, 2, "width"};
inline constexpr RecField kHeight{7, 2, "height"};
// An index into the level's value cells, to be read as text. Passing it to CtlBitmapCell would
// look the same number up in the bitmap table, which is a different numbering.
inline constexpr RecField kImage{9, 2, "image text cell"};
// The fields as one list, for code that walks a record. It is kept by hand: a constant declared
// above but left out here still compiles, and a walk over the list passes it by without notice.
inline constexpr RecField kFields[] = {kX, kY, kWidth, kHeight, kImage};
// The last field's end, 9 + 2 = 11. CtlStartControl refuses a record shorter than the length it is
// given and reports that same length as the bytes used, so a length must cover the whole record
// and not just the fields of interest.
inline constexpr int kLength = 11;
}  // namespace picture_record

// ---- 2 check box, 49 bytes ---------------------------------------------------
namespace check_box_record {
inline constexpr RecField kFlags{1, 2, "flags"};
inline constexpr RecField kX{3, 2, "x"};
inline constexpr RecField kY{5, 2, "y"};
inline constexpr RecField kWidth{7, 2, "width"};
inline constexpr RecField kHeight{9, 2, "height"};
// Byte 11, just before this, has no field, and neither have 13, 23, 29 and 35 to 41. They still
// take up room in the record, so later offsets must not be moved down to close the gaps.
inline constexpr RecField kBackground{12, 1, "background colour"};
inline constexpr RecField kCaption{14, 2, "caption text cell"};
inline constexpr RecField kVariable{16, 4, "variable"};
inline constexpr RecField kValueA{20, 2, "kept word"};
// CtlInheritEnabled lets a control's own byte stand only while the container's Enabled is 1. The
// "on" state here is therefore 1, whereas for kVisible it is 2, and the two bytes cannot be tested
// with the same constant.
inline constexpr RecField kEnabled{22, 1, "enabled"};
inline constexpr RecField kDisabledText{24, 1, "disabled text colour"};
inline constexpr RecField kFontStyle{25, 1, "font style"};
inline constexpr RecField kTextColour{26, 1, "text colour"};
// In CtlInheritFont a 0 means "take the container's", separately for style, face and size. A
// record can so set the size alone and leave the other two at 0.
inline constexpr RecField kFontFace{27, 1, "font face"};
inline constexpr RecField kFontSize{28, 1, "font size"};
inline constexpr RecField kPopupMenu{30, 2, "popup menu"};
inline constexpr RecField kTabOrder{32, 2, "tab order"};
inline constexpr RecField kFocusable{34, 1, "focusable"};
inline constexpr RecField kVisible{42, 1, "visible"};
// Best read unsigned. CtlFindEvent takes an Action of 0 or less as "no action", so a start of
// 32768 or more read through RecGetSigned would turn negative and the events would not be found.
inline constexpr RecField kAction{43, 2, "action"};
// The on image comes before the off image here; the choice button has them the other way round, at
// 45 and 43.
inline constexpr RecField kOnImage{45, 2, "on image text cell"};
inline constexpr RecField kOffImage{47, 2, "off image text cell"};
inline constexpr RecField kFields[] = {kFlags,        kX,         kY,          kWidth,    kHeight,
                                       kBackground,   kCaption,   kVariable,   kValueA,   kEnabled,
                                       kDisabledText, kFontStyle, kTextColour, kFontFace, kFontSize,
                                       kPopupMenu,    kTabOrder,  kFocusable,  kVisible,  kAction,
                                       kOnImage,      kOffImage};
// The off image ends the record: 47 + 2 = 49.
inline constexpr int kLength = 49;
}  // namespace check_box_record

// ---- 4 session area, 11 bytes --------------------------------------------------
namespace session_area_record {
// Bytes 1 and 2 have no field, but x still starts at 3, so the rectangle has the same offsets as
// in the records with a flags word.
inline constexpr RecField kX{3, 2, "x"};
inline constexpr RecField kY{5, 2, "y"};
inline constexpr RecField kWidth{7, 2, "width"};
inline constexpr RecField kHeight{9, 2, "height"};
inline constexpr RecField kFields[] = {kX, kY, kWidth, kHeight};
// The same length as a picture and a mouse area, so a length check cannot tell these three apart;
// only the type byte can.
inline constexpr int kLength = 11;
}  // namespace session_area_record

// ---- 10 frame, 31 bytes --------------------------------------------------------
namespace frame_record {
inline constexpr RecField kFlags{1, 2, "flags"};
inline constexpr RecField kX{3, 2, "x"};
inline constexpr RecField kY{5, 2, "y"};
inline constexpr RecField kWidth{7, 2, "width"};
inline constexpr RecField kHeight{9, 2, "height"};
inline constexpr RecField kAlignment{11, 1, "caption alignment"};
// Border at 12 and colour at 13. The static below has the colour at 12 and the border at 13, so
// code shared by both must use each record's own constants.
inline constexpr RecField kBorder{12, 1, "border style"};
inline constexpr RecField kFill{13, 1, "fill colour"};
inline constexpr RecField kCaption{14, 2, "caption text cell"};
inline constexpr RecField kEnabled{16, 1, "enabled"};
inline constexpr RecField kTextColour{17, 1, "text colour"};
inline constexpr RecField kFontFace{18, 1, "font face"};
inline constexpr RecField kFontSize{19, 1, "font size"};
// The style stands apart from colour, face and size (17 to 19), with byte 20 unnamed between them.
inline constexpr RecField kFontStyle{21, 1, "font style"};
inline constexpr RecField kTextB{22, 2, "second text cell"};
inline constexpr RecField kTextC{24, 2, "third text cell"};
inline constexpr RecField kTip{26, 2, "tip text cell"};
inline constexpr RecField kVisible{28, 1, "visible"};
inline constexpr RecField kFields[] = {
    kFlags,   kX,          kY,        kWidth,    kHeight,    kAlignment, kBorder, kFill, kCaption,
    kEnabled, kTextColour, kFontFace, kFontSize, kFontStyle, kTextB,     kTextC,  kTip,  kVisible};
// Visible ends at 29, and two bytes without a field follow. A length worked out from the last
// field would be 2 short.
inline constexpr int kLength = 31;
}  // namespace frame_record

// ---- 13 static, 33 bytes -------------------------------------------------------
namespace static_record {
inline constexpr RecField kFlags{1, 2, "flags"};
inline constexpr RecField kX{3, 2, "x"};
inline constexpr RecField kY{5, 2, "y"};
inline constexpr RecField kWidth{7, 2, "width"};
inline constexpr RecField kHeight{9, 2, "height"};
inline constexpr RecField kAlignment{11, 1, "caption alignment"};
// The reverse of the frame, where 12 is the border style and 13 the fill colour.
inline constexpr RecField kBackground{12, 1, "background colour"};
inline constexpr RecField kBorder{13, 1, "border style"};
inline constexpr RecField kCaption{14, 2, "caption text cell"};
inline constexpr RecField kEnabled{16, 1, "enabled"};
// The order is style, text colour, face, size at 17 to 20. In a frame 17 is the text colour, so a
// frame offset used here would read a style number as a colour without any error.
inline constexpr RecField kFontStyle{17, 1, "font style"};
inline constexpr RecField kTextColour{18, 1, "text colour"};
inline constexpr RecField kFontFace{19, 1, "font face"};
inline constexpr RecField kFontSize{20, 1, "font size"};
// A 16-bit handle of the bitmap table, the kind CtlBitmapCell resolves; it gives an empty span
// when the image record does not hold its pixels.
inline constexpr RecField kBitmap{22, 2, "bitmap cell"};
inline constexpr RecField kTextB{24, 2, "second text cell"};
inline constexpr RecField kTextC{26, 2, "third text cell"};
inline constexpr RecField kTextD{28, 2, "fourth text cell"};
inline constexpr RecField kVisible{30, 1, "visible"};
inline constexpr RecField kFields[] = {kFlags,     kX,          kY,        kWidth,    kHeight,
                                       kAlignment, kBackground, kBorder,   kCaption,  kEnabled,
                                       kFontStyle, kTextColour, kFontFace, kFontSize, kBitmap,
                                       kTextB,     kTextC,      kTextD,    kVisible};
// Visible is the single byte at 30; bytes 31 and 32 make up the rest.
inline constexpr int kLength = 33;
}  // namespace static_record

// ---- 15 message receiver, 17 bytes -------------------------------------------
namespace receiver_record {
inline constexpr RecField kFlags{1, 2, "flags"};
// A receiver has no rectangle, so the message number begins at 3, where a visible control has its
// x. CtlReadBox is of no use with this record.
inline constexpr RecField kMessage{3, 4, "message number"};
inline constexpr RecField kParamA{7, 4, "first parameter"};
// The message and its parameters are full 32-bit values, the width CtlInputMessage, CtlInputParamA
// and CtlInputParamB return, so they can be compared without narrowing.
inline constexpr RecField kParamB{11, 4, "second parameter"};
inline constexpr RecField kAction{15, 2, "action"};
inline constexpr RecField kFields[] = {kFlags, kMessage, kParamA, kParamB, kAction};
// The fields follow each other without a gap: 3 + 4 = 7, 7 + 4 = 11, 11 + 4 = 15, 15 + 2 = 17.
inline constexpr int kLength = 17;
}  // namespace receiver_record

// ---- 18 push button, 58 bytes --------------------------------------------------
namespace push_button_record {
inline constexpr RecField kFlags{1, 2, "flags"};
inline constexpr RecField kX{3, 2, "x"};
inline constexpr RecField kY{5, 2, "y"};
inline constexpr RecField kWidth{7, 2, "width"};
inline constexpr RecField kHeight{9, 2, "height"};
inline constexpr RecField kAlignment{11, 1, "caption alignment"};
inline constexpr RecField kFace{12, 1, "face colour"};
// A two-byte field at an odd offset: the record is packed, with no alignment. Read it through
// RecGet, which takes the value from a byte pointer; laying an ordinary struct over the record
// would put padding in and shift the later fields.
inline constexpr RecField kFaceBitmap{13, 2, "face bitmap cell"};
inline constexpr RecField kDisabledBitmap{15, 2, "disabled bitmap cell"};
inline constexpr RecField kThirdBitmap{17, 2, "third bitmap cell"};
inline constexpr RecField kCaption{19, 2, "caption text cell"};
inline constexpr RecField kRepeat{21, 2, "auto-repeat interval"};
inline constexpr RecField kEnabled{23, 1, "enabled"};
inline constexpr RecField kDisabledFace{24, 1, "disabled face colour"};
inline constexpr RecField kDisabledText{25, 1, "disabled text colour"};
inline constexpr RecField kFontStyle{26, 1, "font style"};
inline constexpr RecField kTextColour{27, 1, "text colour"};
inline constexpr RecField kFontFace{28, 1, "font face"};
inline constexpr RecField kFontSize{29, 1, "font size"};
// From here to 38 there are names of images, not bitmaps. A name goes through CtlTextCell,
// CtlImageName and CtlLoadImage, while the cells at 13 to 18 are looked up directly with
// CtlBitmapCell.
inline constexpr RecField kNormalImage{31, 2, "normal image text cell"};
inline constexpr RecField kDisabledImage{33, 2, "disabled image text cell"};
inline constexpr RecField kPressedImage{35, 2, "pressed image text cell"};
inline constexpr RecField kHoverImage{37, 2, "hover image text cell"};
inline constexpr RecField kTextB{40, 2, "second text cell"};
inline constexpr RecField kTextC{42, 2, "third text cell"};
inline constexpr RecField kTabOrder{44, 2, "tab order"};
inline constexpr RecField kFocusable{46, 1, "focusable"};
inline constexpr RecField kTip{47, 2, "tip text cell"};
inline constexpr RecField kVisible{49, 1, "visible"};
inline constexpr RecField kAction{50, 2, "action"};
// A second pair of bitmap cells, apart from the pair at 13 and 15. The condition in the name is
// about the cell at 13 for both alternates, not about the cell each one replaces.
inline constexpr RecField kAltFaceBitmap{52, 2, "face bitmap cell when 13 is 0"};
inline constexpr RecField kAltDisabledBitmap{54, 2, "disabled bitmap cell when 13 is 0"};
// The fifth image name is not next to the other four at 31 to 37; it lies behind the alternate
// bitmaps, so the five cannot be read in one run.
inline constexpr RecField kFocusedImage{56, 2, "focused image text cell"};
inline constexpr RecField kFields[] = {kFlags,
                                       kX,
                                       kY,
                                       kWidth,
                                       kHeight,
                                       kAlignment,
                                       kFace,
                                       kFaceBitmap,
                                       kDisabledBitmap,
                                       kThirdBitmap,
                                       kCaption,
                                       kRepeat,
                                       kEnabled,
                                       kDisabledFace,
                                       kDisabledText,
                                       kFontStyle,
                                       kTextColour,
                                       kFontFace,
                                       kFontSize,
                                       kNormalImage,
                                       kDisabledImage,
                                       kPressedImage,
                                       kHoverImage,
                                       kTextB,
                                       kTextC,
                                       kTabOrder,
                                       kFocusable,
                                       kTip,
                                       kVisible,
                                       kAction,
                                       kAltFaceBitmap,
                                       kAltDisabledBitmap,
                                       kFocusedImage};
// The focused image is the last field, 56 + 2 = 58. Bytes 30 and 39 have no field but are counted.
inline constexpr int kLength = 58;
}  // namespace push_button_record

// ---- 19 choice button, 57 bytes ------------------------------------------------
namespace choice_button_record {
inline constexpr RecField kFlags{1, 2, "flags"};
inline constexpr RecField kX{3, 2, "x"};
inline constexpr RecField kY{5, 2, "y"};
inline constexpr RecField kWidth{7, 2, "width"};
inline constexpr RecField kHeight{9, 2, "height"};
// Followed directly by the caption at 13, where the check box leaves a byte free. The fields both
// records share therefore lie one byte lower here from caption to enabled, and two lower from the
// disabled text to the action: the variable is at 15 against 16, the action at 41 against 43.
inline constexpr RecField kBackground{12, 1, "background colour"};
inline constexpr RecField kCaption{13, 2, "caption text cell"};
inline constexpr RecField kVariable{15, 4, "variable"};
// Two bytes, while the variable it goes with holds 32 bits. For FF FF, RecGet gives 65535 and
// RecGetSigned -1, so the choice of reader decides which variable value can equal it.
inline constexpr RecField kValueA{19, 2, "own value"};
inline constexpr RecField kEnabled{21, 1, "enabled"};
inline constexpr RecField kDisabledText{22, 1, "disabled text colour"};
inline constexpr RecField kFontStyle{23, 1, "font style"};
inline constexpr RecField kTextColour{24, 1, "text colour"};
inline constexpr RecField kFontFace{25, 1, "font face"};
inline constexpr RecField kFontSize{26, 1, "font size"};
inline constexpr RecField kPopupMenu{28, 2, "popup menu"};
inline constexpr RecField kTabOrder{30, 2, "tab order"};
inline constexpr RecField kFocusable{32, 1, "focusable"};
inline constexpr RecField kVisible{40, 1, "visible"};
inline constexpr RecField kAction{41, 2, "action"};
// Off before on, as in the two pairs further down. The check box has on first.
inline constexpr RecField kOffImage{43, 2, "off image text cell"};
inline constexpr RecField kOnImage{45, 2, "on image text cell"};
inline constexpr RecField kTip{47, 2, "tip text cell"};
// The tip at 47 lies between the first pair of images and this one, so the six image cells cannot
// be reached by stepping two bytes at a time from 43.
inline constexpr RecField kOffFocusedImage{49, 2, "off and focused image text cell"};
inline constexpr RecField kOnFocusedImage{51, 2, "on and focused image text cell"};
inline constexpr RecField kOffDisabledImage{53, 2, "off and disabled image text cell"};
inline constexpr RecField kOnDisabledImage{55, 2, "on and disabled image text cell"};
inline constexpr RecField kFields[] = {kFlags,
                                       kX,
                                       kY,
                                       kWidth,
                                       kHeight,
                                       kBackground,
                                       kCaption,
                                       kVariable,
                                       kValueA,
                                       kEnabled,
                                       kDisabledText,
                                       kFontStyle,
                                       kTextColour,
                                       kFontFace,
                                       kFontSize,
                                       kPopupMenu,
                                       kTabOrder,
                                       kFocusable,
                                       kVisible,
                                       kAction,
                                       kOffImage,
                                       kOnImage,
                                       kTip,
                                       kOffFocusedImage,
                                       kOnFocusedImage,
                                       kOffDisabledImage,
                                       kOnDisabledImage};
// The last image starts at 55 and ends the record at 57. Unnamed bytes are 11, 27 and 33 to 39.
inline constexpr int kLength = 57;
}  // namespace choice_button_record

// ---- 3 list box, 41 bytes ------------------------------------------------------
// Colours 0-5 default to 31, 32, 41, 42, 21, 22 (the same for every pane
// owner below): 0 background, 1 text, 2/3 disabled background and text,
// 4/5 current-row background and text, as the list pane paints them.
namespace list_box_record {
inline constexpr RecField kFlags{1, 2, "flags"};
inline constexpr RecField kX{3, 2, "x"};
inline constexpr RecField kY{5, 2, "y"};
inline constexpr RecField kWidth{7, 2, "width"};
inline constexpr RecField kHeight{9, 2, "height"};
// At 11, directly behind the height. The check box and the text field have their background at 12.
inline constexpr RecField kBackground{11, 1, "background colour"};
inline constexpr RecField kVariable{13, 4, "variable"};
inline constexpr RecField kEnabled{17, 1, "enabled"};
inline constexpr RecField kDisabledBackground{18, 1, "disabled background colour"};
inline constexpr RecField kDisabledText{19, 1, "disabled text colour"};
// A second variable reference, separate from kVariable at 13. CtlReadVariable and CtlWriteVariable
// return false for a reference of 0, so an unbound one does no harm there.
inline constexpr RecField kSelection{20, 4, "selection variable"};
inline constexpr RecField kFontStyle{24, 1, "font style"};
inline constexpr RecField kTextColour{25, 1, "text colour"};
inline constexpr RecField kFontFace{26, 1, "font face"};
inline constexpr RecField kFontSize{27, 1, "font size"};
// Background before text, as in the disabled pair at 18 and 19. The multi-column list stores both
// of these pairs the other way round.
inline constexpr RecField kHighlightBackground{29, 1, "highlight background colour"};
inline constexpr RecField kHighlightText{30, 1, "highlight text colour"};
// The two scroll bar bytes are not neighbours: the vertical one is here, the horizontal one at 37,
// behind the popup menu, tab order and focusable fields.
inline constexpr RecField kVScroll{31, 1, "vertical scroll bar"};
inline constexpr RecField kPopupMenu{32, 2, "popup menu"};
inline constexpr RecField kTabOrder{34, 2, "tab order"};
inline constexpr RecField kFocusable{36, 1, "focusable"};
inline constexpr RecField kHScroll{37, 1, "horizontal scroll bar"};
inline constexpr RecField kVisible{38, 1, "visible"};
inline constexpr RecField kAction{39, 2, "action"};
inline constexpr RecField kFields[] = {kFlags,
                                       kX,
                                       kY,
                                       kWidth,
                                       kHeight,
                                       kBackground,
                                       kVariable,
                                       kEnabled,
                                       kDisabledBackground,
                                       kDisabledText,
                                       kSelection,
                                       kFontStyle,
                                       kTextColour,
                                       kFontFace,
                                       kFontSize,
                                       kHighlightBackground,
                                       kHighlightText,
                                       kVScroll,
                                       kPopupMenu,
                                       kTabOrder,
                                       kFocusable,
                                       kHScroll,
                                       kVisible,
                                       kAction};
// The action ends exactly at 41. The list view and the tree view place their own fields from 41
// on, so a field added to the list box here would run into theirs.
inline constexpr int kLength = 41;
}  // namespace list_box_record

// ---- 14 list view, 55 bytes ----------------------------------------------------
// The list box's fields at the same offsets, then the list source of the
// row images' names, a caption whose mnemonic focuses the view, and the
// WHEN event a chosen row runs (0: event 1).
namespace list_view_record {
using namespace list_box_record;
// The first byte behind the list box's part. It is a four-byte variable reference; the tree view
// has two bitmap cells in the same four bytes.
inline constexpr RecField kImages{41, 4, "image source variable"};
inline constexpr RecField kCaption{45, 2, "caption text cell"};
// One byte holding an event number, with 0 standing for event 1, so the value needs that
// replacement before it goes to CtlFindEvent.
inline constexpr RecField kChosenEvent{47, 1, "chosen-row event"};
// Holds just the three added fields. This name hides the list box's list, so a walk over the whole
// record has to go through list_box_record::kFields as well.
inline constexpr RecField kFields[] = {kImages, kCaption, kChosenEvent};  // and the list box's
// Qualified as list_view_record::kLength this is 55. Code that brings the namespace in with a
// using directive sees the list box's kLength too, and the plain name is then ambiguous. Bytes 48
// to 54 have no field.
inline constexpr int kLength = 55;
}  // namespace list_view_record

// ---- 22 tree view, 51 bytes ----------------------------------------------------
// The list box's fields at the same offsets (no selection variable), then
// the three node images: a level-1 node expanded, a level-1 node closed,
// a deeper node.
namespace tree_view_record {
using list_box_record::kAction;
using list_box_record::kBackground;
using list_box_record::kDisabledBackground;
using list_box_record::kDisabledText;
using list_box_record::kEnabled;
using list_box_record::kFlags;
using list_box_record::kFocusable;
using list_box_record::kFontFace;
using list_box_record::kFontSize;
using list_box_record::kFontStyle;
using list_box_record::kHeight;
using list_box_record::kHighlightBackground;
using list_box_record::kHighlightText;
using list_box_record::kPopupMenu;
using list_box_record::kTabOrder;
using list_box_record::kTextColour;
using list_box_record::kVariable;
using list_box_record::kVisible;
using list_box_record::kWidth;
using list_box_record::kX;
using list_box_record::kY;
// The list box names are brought in one by one above, without kSelection, kVScroll and kHScroll.
// Using one of those through this namespace fails to compile, where the list view's using
// directive would let it through.
inline constexpr RecField kOpenImage{41, 2, "expanded node bitmap cell"};
inline constexpr RecField kClosedImage{43, 2, "closed node bitmap cell"};
// Chosen by depth alone: nodes below level 1 have this single image, with no separate one for
// expanded and closed.
inline constexpr RecField kLeafImage{45, 2, "deeper node bitmap cell"};
// Complete, unlike the list view's list: the shared fields are repeated here, so one walk covers
// them all.
inline constexpr RecField kFields[] = {kFlags,         kX,           kY,
                                       kWidth,         kHeight,      kBackground,
                                       kVariable,      kEnabled,     kDisabledBackground,
                                       kDisabledText,  kFontStyle,   kTextColour,
                                       kFontFace,      kFontSize,    kHighlightBackground,
                                       kHighlightText, kPopupMenu,   kTabOrder,
                                       kFocusable,     kVisible,     kAction,
                                       kOpenImage,     kClosedImage, kLeafImage};
// The leaf image ends at 47, and four bytes without a field bring the record to 51.
inline constexpr int kLength = 51;
}  // namespace tree_view_record

// ---- 8 text field, 46 bytes ----------------------------------------------------
// The word at 29 is the entry's input mode (1 any text, 2 integer, 3
// decimal; 0 takes 1).
namespace text_field_record {
inline constexpr RecField kFlags{1, 2, "flags"};
inline constexpr RecField kX{3, 2, "x"};
inline constexpr RecField kY{5, 2, "y"};
inline constexpr RecField kWidth{7, 2, "width"};
inline constexpr RecField kHeight{9, 2, "height"};
inline constexpr RecField kFitMode{11, 1, "fit mode"};
// Byte 13, between this and the variable, has no field in a text field; the editor keeps its
// border style there.
inline constexpr RecField kBackground{12, 1, "background colour"};
inline constexpr RecField kVariable{14, 4, "variable"};
inline constexpr RecField kEnabled{18, 1, "enabled"};
inline constexpr RecField kDisabledBackground{19, 1, "disabled background colour"};
inline constexpr RecField kDisabledText{20, 1, "disabled text colour"};
inline constexpr RecField kFontStyle{21, 1, "font style"};
inline constexpr RecField kTextColour{22, 1, "text colour"};
inline constexpr RecField kFontFace{23, 1, "font face"};
inline constexpr RecField kFontSize{24, 1, "font size"};
inline constexpr RecField kHighlightBackground{26, 1, "highlight background colour"};
inline constexpr RecField kHighlightText{27, 1, "highlight text colour"};
inline constexpr RecField kTextStyle{28, 1, "text style"};
// A whole word here, while the combo box has its input mode in a single byte at 30. The 0 that
// means "any text" must be turned into 1 before the modes are compared.
inline constexpr RecField kInputMode{29, 2, "input mode"};
inline constexpr RecField kTabOrder{31, 2, "tab order"};
inline constexpr RecField kFocusable{33, 1, "focusable"};
inline constexpr RecField kCaption{35, 2, "caption text cell"};
inline constexpr RecField kDisplayMode{41, 1, "display mode"};
inline constexpr RecField kKept{42, 1, "kept byte"};
// Display mode, kept byte and visible follow one another at 41 to 43. Bytes 34 and 37 to 40,
// before them, have no field.
inline constexpr RecField kVisible{43, 1, "visible"};
inline constexpr RecField kAction{44, 2, "action"};
inline constexpr RecField kFields[] = {kFlags,
                                       kX,
                                       kY,
                                       kWidth,
                                       kHeight,
                                       kFitMode,
                                       kBackground,
                                       kVariable,
                                       kEnabled,
                                       kDisabledBackground,
                                       kDisabledText,
                                       kFontStyle,
                                       kTextColour,
                                       kFontFace,
                                       kFontSize,
                                       kHighlightBackground,
                                       kHighlightText,
                                       kTextStyle,
                                       kInputMode,
                                       kTabOrder,
                                       kFocusable,
                                       kCaption,
                                       kDisplayMode,
                                       kKept,
                                       kVisible,
                                       kAction};
// The action ends the record, 44 + 2 = 46.
inline constexpr int kLength = 46;
}  // namespace text_field_record

// ---- 16 editor, 48 bytes -------------------------------------------------------
// The text field's fields at the same offsets and its border style at 13.
namespace editor_record {
using namespace text_field_record;
// Takes the byte the text field leaves unnamed, so none of the shared offsets has to move.
inline constexpr RecField kBorder{13, 1, "border style"};
// Only the added field. As with the list view, a full walk needs text_field_record::kFields too.
inline constexpr RecField kFields[] = {kBorder};  // and the text field's
// Two bytes longer than a text field, although its one added field lies inside the shared part.
// Checking an editor against the text field's length would accept a record cut short by two bytes.
inline constexpr int kLength = 48;
}  // namespace editor_record

// ---- 7 combo box, 56 bytes -----------------------------------------------------
// Read here: the four font bytes are style (25), face (27), size (29) and
// the entry's input mode (30, as the text field's word 29); the word at 38
// is the height of the drop-down list (0: as high as its rows).
namespace combo_box_record {
inline constexpr RecField kFlags{1, 2, "flags"};
inline constexpr RecField kX{3, 2, "x"};
inline constexpr RecField kY{5, 2, "y"};
inline constexpr RecField kWidth{7, 2, "width"};
inline constexpr RecField kHeight{9, 2, "height"};
// At 11 as in the list box, not at 12 as in the text field, although the combo box has an entry of
// its own.
inline constexpr RecField kBackground{11, 1, "background colour"};
inline constexpr RecField kStyle{13, 1, "style"};
inline constexpr RecField kVariable{14, 4, "variable"};
inline constexpr RecField kEnabled{22, 1, "enabled"};
inline constexpr RecField kDisabledBackground{23, 1, "disabled background colour"};
inline constexpr RecField kDisabledText{24, 1, "disabled text colour"};
// The font bytes are not in one run: 26 has no field and the text colour at 28 lies between face
// and size. Reading four bytes from 25 on would mix a colour into the font.
inline constexpr RecField kFontStyle{25, 1, "font style"};
inline constexpr RecField kFontFace{27, 1, "font face"};
inline constexpr RecField kTextColour{28, 1, "text colour"};
inline constexpr RecField kFontSize{29, 1, "font size"};
inline constexpr RecField kInputMode{30, 1, "input mode"};
inline constexpr RecField kButtonImage{32, 2, "button bitmap cell"};
inline constexpr RecField kHighlightBackground{34, 1, "highlight background colour"};
inline constexpr RecField kHighlightText{35, 1, "highlight text colour"};
inline constexpr RecField kDropHeight{38, 2, "drop-down height"};
inline constexpr RecField kCaption{41, 2, "caption text cell"};
// Bytes 43 to 47, just before this, have no field, nor have 18 to 21 further up.
inline constexpr RecField kTabOrder{48, 2, "tab order"};
inline constexpr RecField kFocusable{50, 1, "focusable"};
inline constexpr RecField kVisible{53, 1, "visible"};
inline constexpr RecField kAction{54, 2, "action"};
inline constexpr RecField kFields[] = {kFlags,
                                       kX,
                                       kY,
                                       kWidth,
                                       kHeight,
                                       kBackground,
                                       kStyle,
                                       kVariable,
                                       kEnabled,
                                       kDisabledBackground,
                                       kDisabledText,
                                       kFontStyle,
                                       kFontFace,
                                       kTextColour,
                                       kFontSize,
                                       kInputMode,
                                       kButtonImage,
                                       kHighlightBackground,
                                       kHighlightText,
                                       kDropHeight,
                                       kCaption,
                                       kTabOrder,
                                       kFocusable,
                                       kVisible,
                                       kAction};
// The popup list further down also has type 7 but only 25 bytes and other offsets, so the type
// byte does not tell which of the two tables applies. Code must know which object it is building.
inline constexpr int kLength = 56;
}  // namespace combo_box_record

// ---- 17 multi-column list, 42 bytes + the column block -------------------------
// Laid out by the screen compiler (no datasource). Its records count 45 + p
// bytes with the name index and override count in front; from the type byte
// that is 42 + p: the column block of p bytes at 41 and one padding byte.
// Column block: [u8 p, counting these two bytes][u8 column count], then per
// column [u8 n + 1][u8 mnemonic position][n characters][u16 width][u8
// alignment][u32 data source variable][u32 bitmap vector variable][u16
// start of the header's WHEN list].
namespace multi_column_record {
// This table has no kFields and no kLength: the record varies in size, and its length has to be
// worked out from the column block.
inline constexpr RecField kStyle{1, 2, "style bits"};
inline constexpr RecField kX{3, 2, "x"};
inline constexpr RecField kY{5, 2, "y"};
inline constexpr RecField kWidth{7, 2, "width"};
inline constexpr RecField kHeight{9, 2, "height"};
inline constexpr RecField kShortcut{11, 2, "shortcut text cell"};
inline constexpr RecField kFontSize{13, 1, "font size"};
// A single byte, so it ends at 255; the list box has a two-byte tab order at 34.
inline constexpr RecField kTabOrder{16, 1, "tab order"};
inline constexpr RecField kTabStop{17, 1, "tab stop"};
inline constexpr RecField kDisable{18, 1, "disable"};
inline constexpr RecField kTextColour{19, 1, "font colour"};
inline constexpr RecField kBackground{20, 1, "background colour"};
// Text before background, here and in the highlight and header pairs at 25 and 27. The list box
// has the background first, so its constants would swap the two colours.
inline constexpr RecField kDisabledText{21, 1, "disabled font colour"};
inline constexpr RecField kDisabledBackground{22, 1, "disabled background colour"};
inline constexpr RecField kHighlightText{25, 1, "highlight font colour"};
inline constexpr RecField kHighlightBackground{26, 1, "highlight background colour"};
inline constexpr RecField kHeaderText{27, 1, "header font colour"};
inline constexpr RecField kHeaderBackground{28, 1, "header background colour"};
inline constexpr RecField kVScroll{31, 1, "vertical scroll bar"};
inline constexpr RecField kHScroll{32, 1, "horizontal scroll bar"};
inline constexpr RecField kAction{33, 2, "action"};
inline constexpr RecField kPopupMenu{35, 2, "popup menu"};
inline constexpr RecField kSelection{37, 4, "selection variable"};
// The u8 length p of the block counts itself and the column count, so a block without columns has
// p = 2. Since p is at most 255 and a column takes at least 15 bytes, no more than 16 columns fit:
// (255 - 2) / 15 = 16.
inline constexpr RecField kBlockLength{41, 1, "column block length"};
// The second byte of the block. Its offset equals kFixedLength, so a record checked against
// kFixedLength alone may end just before it; the record must be longer than that for this read.
inline constexpr RecField kColumnCount{42, 1, "column count"};
// The 41 bytes before the block plus the one padding byte behind it, so the whole record is
// kFixedLength + p. One column with the caption "Name" takes 2 + 4 + 13 = 19 bytes, p is 21 and
// the record 63.
inline constexpr int kFixedLength = 42;  // the record without its column block
// Width 2, alignment 1, data source 4, bitmap vector 4 and WHEN start 2 make 13. The next column
// starts this many bytes behind the last character of the caption.
inline constexpr int kColumnTail = 13;   // behind a column's caption
// Style bits.
inline constexpr int kStyleHidden = 4, kStyleTabStop = 8, kStyleSingleBorder = 16;
// Each style is one bit and they combine by OR: a tab stop with a vertical bar is 8 + 32 = 40. All
// six fit into the low byte of the style word.
inline constexpr int kStyleVScroll = 32, kStyleHScroll = 64, kStyleDisabled = 128;
}  // namespace multi_column_record

// ---- 20 track bar, 46 bytes ----------------------------------------------------
namespace track_bar_record {
// Bytes 1 and 2 have no field in this table, and x keeps to 3 like the other rectangles that do
// not start at 1.
inline constexpr RecField kX{3, 2, "x"};
inline constexpr RecField kY{5, 2, "y"};
inline constexpr RecField kWidth{7, 2, "width"};
inline constexpr RecField kHeight{9, 2, "height"};
// Preceded by two unnamed bytes, 11 and 12. The table gives the thumb a y offset, a width and a
// height, but no x offset.
inline constexpr RecField kThumbY{13, 2, "thumb y offset"};
inline constexpr RecField kThumbWidth{15, 2, "thumb width"};
inline constexpr RecField kThumbHeight{17, 2, "thumb height"};
// Minimum and maximum are 16-bit while the variable holds 32 bits. A minimum of -10 is stored as
// F6 FF: RecGetSigned gives -10, RecGet 65526, which would put the minimum above an ordinary
// maximum.
inline constexpr RecField kMinimum{19, 2, "minimum"};
inline constexpr RecField kMaximum{21, 2, "maximum"};
inline constexpr RecField kTrackImage{23, 2, "track bitmap cell"};
inline constexpr RecField kThumbImage{25, 2, "thumb bitmap cell"};
// The disabled pair repeats the order of the normal pair, track and then thumb, four bytes further
// on.
inline constexpr RecField kDisabledTrack{27, 2, "disabled track bitmap cell"};
inline constexpr RecField kDisabledThumb{29, 2, "disabled thumb bitmap cell"};
inline constexpr RecField kVariable{31, 4, "variable"};
inline constexpr RecField kEnabled{35, 1, "enabled"};
inline constexpr RecField kTabOrder{36, 2, "tab order"};
inline constexpr RecField kFocusable{38, 1, "focusable"};
// Start and length of the track are fields of their own, apart from the control's x and width at 3
// and 7.
inline constexpr RecField kTrackStart{39, 2, "track start"};
inline constexpr RecField kTrackLength{41, 2, "track length"};
inline constexpr RecField kVisible{43, 1, "visible"};
inline constexpr RecField kAction{44, 2, "action"};
inline constexpr RecField kFields[] = {
    kX,       kY,        kWidth,      kHeight,     kThumbY,        kThumbWidth,    kThumbHeight,
    kMinimum, kMaximum,  kTrackImage, kThumbImage, kDisabledTrack, kDisabledThumb, kVariable,
    kEnabled, kTabOrder, kFocusable,  kTrackStart, kTrackLength,   kVisible,       kAction};
// Action at 44 and two bytes of it give 46.
inline constexpr int kLength = 46;
}  // namespace track_bar_record

// ---- 21 mouse area, 11 bytes ---------------------------------------------------
namespace mouse_area_record {
// The rectangle has the session area's offsets, but here the word before it is a named field.
inline constexpr RecField kFlags{1, 2, "flags"};
inline constexpr RecField kX{3, 2, "x"};
inline constexpr RecField kY{5, 2, "y"};
inline constexpr RecField kWidth{7, 2, "width"};
inline constexpr RecField kHeight{9, 2, "height"};
inline constexpr RecField kFields[] = {kFlags, kX, kY, kWidth, kHeight};
// The height ends at 11. There is no action, enabled or visible field in this record, so a reader
// has no such bytes to look at.
inline constexpr int kLength = 11;
}  // namespace mouse_area_record

// ---- 23 slider, 24 bytes -------------------------------------------------------
namespace slider_record {
inline constexpr RecField kX{3, 2, "x"};
inline constexpr RecField kY{5, 2, "y"};
inline constexpr RecField kWidth{7, 2, "width"};
inline constexpr RecField kHeight{9, 2, "height"};
// Comes right behind the rectangle. This record has no range fields like the track bar's minimum
// and maximum, only the variable.
inline constexpr RecField kVariable{11, 4, "variable"};
inline constexpr RecField kEnabled{15, 1, "enabled"};
// Next to enabled at 15, yet "on" is 2 for this byte and 1 for that one.
inline constexpr RecField kVisible{16, 1, "visible"};
inline constexpr RecField kAction{17, 2, "action"};
inline constexpr RecField kTip{19, 2, "tip text cell"};
inline constexpr RecField kTabOrder{21, 2, "tab order"};
inline constexpr RecField kFocusable{23, 1, "focusable"};
inline constexpr RecField kFields[] = {kX,       kY,      kWidth, kHeight,   kVariable, kEnabled,
                                       kVisible, kAction, kTip,   kTabOrder, kFocusable};
// Ends with a one-byte field, 23 + 1 = 24. From x on there is no gap.
inline constexpr int kLength = 24;
}  // namespace slider_record

// ---- 25 / 27 horizontal / vertical scroll bar, 34 bytes (built, not described) --
namespace scroll_bar_record {
// The builders make this record in a 60-byte scratch record, which is longer than the 34 bytes
// needed and so passes a length check whatever it holds. A short record is thus not what shows up
// a bar that was filled in badly.
inline constexpr RecField kFlags{1, 2, "flags"};
inline constexpr RecField kX{3, 2, "x"};
inline constexpr RecField kY{5, 2, "y"};
inline constexpr RecField kWidth{7, 2, "width"};
inline constexpr RecField kHeight{9, 2, "height"};
inline constexpr RecField kFirstImage{11, 2, "first arrow bitmap cell"};
inline constexpr RecField kSecondImage{13, 2, "second arrow bitmap cell"};
inline constexpr RecField kStep{15, 4, "step"};
// The four-byte fields of a bar cover 15 to 30, bytes a container template uses for other things,
// such as its own bar settings at 21 and 22. The scratch record must be cleared between the two
// uses.
inline constexpr RecField kVisibleAmount{19, 4, "visible amount"};
inline constexpr RecField kRange{23, 4, "range"};
// Bytes 1, 1 left at 27 and 28 by a container template would read as part of a reference that is
// not 0, and the bar would seem bound to a variable.
inline constexpr RecField kVariable{27, 4, "variable"};
inline constexpr RecField kVisible{31, 1, "visible"};
inline constexpr RecField kFields[] = {kFlags,         kX,          kY,           kWidth,
                                       kHeight,        kFirstImage, kSecondImage, kStep,
                                       kVisibleAmount, kRange,      kVariable,    kVisible};
// Visible at 31 is the last field; bytes 32 and 33 have none but belong to the record.
inline constexpr int kLength = 34;
}  // namespace scroll_bar_record

// ---- 7 popup list, 25 bytes (built under a combo box, not described) ---------
namespace popup_list_record {
inline constexpr RecField kX{3, 2, "x"};
inline constexpr RecField kY{5, 2, "y"};
inline constexpr RecField kWidth{7, 2, "width"};
inline constexpr RecField kHeight{9, 2, "height"};
// The numbers are those of the list box's colours: 0 background, 1 text, 4 and 5 the current row.
// The disabled pair, 2 and 3, has no field in this record.
inline constexpr RecField kColour0{11, 1, "colour 0"};
inline constexpr RecField kSourceVariable{12, 4, "list source variable"};
// Read together with the reference at 12: this one counts when that one is 0. Both are four bytes,
// so the pair fills 12 to 19.
inline constexpr RecField kSource{16, 4, "list source when no variable"};
inline constexpr RecField kColour1{20, 1, "colour 1"};
inline constexpr RecField kColour4{21, 1, "colour 4"};
inline constexpr RecField kColour5{22, 1, "colour 5"};
inline constexpr RecField kPaneKind{23, 1, "pane kind"};
inline constexpr RecField kKept{24, 1, "kept byte"};
inline constexpr RecField kFields[] = {
    kX,      kY,       kWidth,   kHeight,  kColour0,  kSourceVariable,
    kSource, kColour1, kColour4, kColour5, kPaneKind, kKept};
// Less than half of the combo box's 56, though both have type 7. A combo box record would pass
// this length check and then be read at the wrong offsets.
inline constexpr int kLength = 25;
}  // namespace popup_list_record

// ---- 9 folders, 20 bytes + the tab block ---------------------------------------
// Tab block at offset 19: [u8 block length p, counting these two bytes]
// [u8 tab count], then per tab [u8 n + 1][u8 mnemonic position][n characters]
// [u16 start of the tab's WHEN list, 0 none]; the record is 20 + p bytes.
namespace folders_record {
// The rectangle starts at 1, as in the picture, so all four of its fields lie two bytes lower than
// in the records with x at 3.
inline constexpr RecField kX{1, 2, "x"};
inline constexpr RecField kY{3, 2, "y"};
inline constexpr RecField kWidth{5, 2, "width"};
inline constexpr RecField kHeight{7, 2, "height"};
inline constexpr RecField kVisible{10, 1, "visible"};
// The size is the only font field; face and style have no byte here.
inline constexpr RecField kFontSize{11, 1, "font size"};
inline constexpr RecField kTabHeight{12, 1, "tab height"};
inline constexpr RecField kTabWidth{13, 1, "tab width bound"};
inline constexpr RecField kSelected{14, 1, "selected tab"};
// One byte, as in the multi-column list, and not the two of the slider or track bar.
inline constexpr RecField kTabOrder{15, 1, "tab order"};
inline constexpr RecField kFocusable{16, 1, "focusable"};
inline constexpr RecField kTabStyle{17, 1, "tab style"};
inline constexpr RecField kKept{18, 1, "kept byte"};
// The length p includes this byte and the tab count. A tab takes n + 4 bytes, so tabs "General"
// and "Page" need 11 + 8, and p is 2 + 19 = 21.
inline constexpr RecField kBlockLength{19, 1, "tab block length"};
// Lies at 20, one past what a check against kFixedLength covers. The block length has to be read
// and the full record checked before the tabs are walked.
inline constexpr RecField kTabCount{20, 1, "tab count"};
inline constexpr RecField kFields[] = {kX,         kY,         kWidth,    kHeight,      kVisible,
                                       kFontSize,  kTabHeight, kTabWidth, kSelected,    kTabOrder,
                                       kFocusable, kTabStyle,  kKept,     kBlockLength, kTabCount};
// The 19 bytes before the block and one behind it. With p = 21 the record is 41 bytes long, and
// the block itself ends at 40.
inline constexpr int kFixedLength = 20;  // the record without its tab block
}  // namespace folders_record

// ---- 12 HTML view, 42 bytes ----------------------------------------------------
// The three variables name list sources whose first items give the
// document's sources: a keyed text file and a text's name in it, or a file.
// Mode 2 shows the built-in agreement text.
namespace html_view_record {
inline constexpr RecField kFlags{1, 2, "flags"};
inline constexpr RecField kX{3, 2, "x"};
inline constexpr RecField kY{5, 2, "y"};
inline constexpr RecField kWidth{7, 2, "width"};
inline constexpr RecField kHeight{9, 2, "height"};
// Border, background and text colour follow at 11 to 13. The frame and the static have a caption
// alignment at 11 instead.
inline constexpr RecField kBorder{11, 1, "border style"};
inline constexpr RecField kBackground{12, 1, "background colour"};
inline constexpr RecField kTextColour{13, 1, "text colour"};
// The first of three references packed without a gap: 14 + 4 = 18, 18 + 4 = 22, 22 + 4 = 26, where
// the mode begins.
inline constexpr RecField kKeyedFile{14, 4, "keyed file name variable"};
inline constexpr RecField kTextName{18, 4, "text name variable"};
inline constexpr RecField kFileName{22, 4, "file name variable"};
inline constexpr RecField kMode{26, 2, "mode"};
inline constexpr RecField kVisible{28, 1, "visible"};
inline constexpr RecField kFields[] = {kFlags,    kX,          kY,          kWidth,     kHeight,
                                       kBorder,   kBackground, kTextColour, kKeyedFile, kTextName,
                                       kFileName, kMode,       kVisible};
// The last field ends at 29, and the 13 bytes from 29 to 41 have no field. They are part of the
// length all the same, so the next record starts 42 bytes on, not 29.
inline constexpr int kLength = 42;
}  // namespace html_view_record
