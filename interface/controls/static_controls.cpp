/*
 * Builds and paints the simple controls of a screen: frames, static boxes, mouse areas, message
 * receivers, GIF pictures and the area that fronts the current session. The builders share one
 * path: CtlStartControl makes the object or ends the build with its result, the jump table is set,
 * the record's fields are read, and CtlAttach joins the control to its parent. From then on the
 * control is reached through its table's slots. The paint functions share the canvas's current
 * font and colours, so each sets what it needs before drawing. Session slots hold no state of
 * their own and look up the current session at each call.
 */
#include "interface/controls/static_controls.h"

#include <algorithm>

#include "interface/controls/control_common.h"
#include "interface/controls/control_input.h"
#include "interface/frames/frame_drawing.h"
#include "interface/screens/when_list.h"
#include "platform/canvas/canvas.h"
#include "platform/console/console.h"
#include "platform/input/event_records.h"
#include "runtime/session/session.h"

namespace {

constexpr int kMouseAreaFill = 9;

// Writes a caption text record at x in the box's width, aligned 1/4 left,
// 2 centred, others right, on an opaque background when one is given.
void DrawCaptionAt(const std::string& caption, int x, int y, int width, int height, int alignment) {
    if (caption.size() < 2) return;
    CnvDrawTextBlock(x, y, width, height, caption.c_str(), alignment);
}

// Paints border, fill and caption in that order, so that the caption covers the piece of border
// line behind it.
int FramePaint(Control* o) {
    auto* f = static_cast<FrameControl*>(o);
    if (!CtlShown(o)) return 0;
    FrameInterior in;
    // The border starts kFrameCaptionRise below Top; CtlFrameCreate enlarged the box by that
    // amount to give the caption its room.
    CtlFrameBorder(o->Left, o->Top + kFrameCaptionRise, o->Right, o->Bottom, f->border, &in);
    // Fill 0 means no fill and leaves what is already on the canvas. The interior's right and
    // bottom are inclusive, hence the + 1.
    if (f->fill != 0 && in.width > 0 && in.height > 0)
        CnvFillBox(in.left, in.top, in.right + 1, in.bottom + 1, f->fill);
    if (f->caption.size() < 2) return 0;
    // The font must be chosen before the caption is measured, since both the width and the line
    // height depend on it.
    CtlSelectFont({f->face, f->size, f->style});
    // The first byte of the record counts the second byte as well as the text, which starts at the
    // third: a first byte of 6 means 5 characters. The unsigned cast keeps counts above 127
    // positive.
    const int chars = static_cast<unsigned char>(f->caption[0]) - 1;
    const int text_width = CnvTextWidth(f->caption.c_str() + 2, chars) + 4;
    // Ten pixels stay free at each end. With CurWidth 200 and a text width of 80, room is 180: a
    // centred caption starts at Left + 10 + 50 and a right one at Left + 10 + 100. Alignments 0, 1
    // and 4 stay left, and so does a caption that fills the room or exceeds it.
    const int room = o->CurWidth - 20;
    int x = o->Left + 10;
    if (room > text_width) {
        if (f->alignment == 2)
            x += (room - text_width) / 2;
        else if (f->alignment != 1 && f->alignment != 4 && f->alignment != 0)
            x += room - text_width;
    }
    const int background =
        o->Parent != nullptr ? o->Parent->ChildBackground : kCtlDefaultBackground;
    CnvSetTextColour(f->text_colour, background);
    // The box is only as wide as the text plus 4 pixels, so x already carries the alignment;
    // centring here just splits the 4 spare pixels.
    DrawCaptionAt(f->caption, x, o->Top, text_width, CnvLineHeight(), 2);
    return 0;
}

// Layers the background, then the image, then the caption, all inside the border. A box too small
// to have an interior shows its border alone.
int StaticPaint(Control* o) {
    auto* s = static_cast<StaticControl*>(o);
    if (!CtlShown(o)) return 0;
    FrameInterior in;
    CtlFrameBorder(o->Left, o->Top, o->Right, o->Bottom, s->border, &in);
    if (in.width <= 0 || in.height <= 0) return 0;
    CnvFillBox(in.left, in.top, in.right + 1, in.bottom + 1, o->Colours[0]);
    // The cell is looked up at each paint, so the control keeps only its number and owns no image.
    const std::span<const std::uint8_t> image = CtlBitmapCell(s->bitmap);
    if (!image.empty()) {
        // The back colour is shared canvas state: the image is drawn against the control's own
        // background, and the previous colour is put back for later drawing.
        const int previous = CnvBackColour();
        CnvSetBackColour(o->Colours[0]);
        CnvDrawImage(image.data(), in.left, in.top, in.width, in.height, 2);
        CnvSetBackColour(previous);
    }
    if (s->caption.size() >= 2) {
        CtlSelectFont({s->face, s->size, s->style});
        CnvSetTextColour(s->text_colour, 0);
        DrawCaptionAt(s->caption, in.left, in.top, in.width, in.height, s->alignment);
    }
    return 0;
}

int MouseAreaPaint(Control* o) {
    CnvFillBox(o->Left, o->Top, o->Right + 1, o->Bottom + 1, kMouseAreaFill);
    return 0;
}

// Fetches the message being handled from the input module, so that CtlReceiverOffer itself depends
// only on its arguments.
int ReceiverSlot(Control* o) {
    return CtlReceiverOffer(o, CtlInputMessage(), CtlInputParamA(), CtlInputParamB());
}

int PicturePaint(Control* o) {
    const auto* p = static_cast<PictureControl*>(o);
    if (p->bitmap >= 0) CnvPutBitmap(p->bitmap, o->Left, o->Top);
    return 0;
}

// The background under a picture's transparent pixels: its parent's.
COLORREF PictureBackground(const Control* o) {
    COLORREF rgb = 0xFFFFFF;
    const int colour = o->Parent != nullptr ? o->Parent->ChildBackground : kCtlDefaultBackground;
    // A colour number that CnvColour cannot resolve falls back to the default background.
    if (!CnvColour(colour, &rgb)) CnvColour(kCtlDefaultBackground, &rgb);
    return rgb;
}

// In run, 1 means playing and 2 stopped; PictureCommand tests for 1 to avoid a second start.
void PictureStop(PictureControl* p) {
    p->run = 2;
    p->animation.Stop();
}

int PictureDestroy(Control* o) {
    auto* p = static_cast<PictureControl*>(o);
    // The animation was given this bitmap in its stage, so it must stop before the bitmap is
    // freed. Setting -1 afterwards keeps a later paint or a repeated destroy from using the freed
    // handle.
    PictureStop(p);
    if (p->bitmap >= 0) CnvFreeBitmap(p->bitmap);
    p->bitmap = -1;
    return 0;
}

// Command 3 starts the animation when it is stopped, 4 stops it.
int PictureCommand(Control* o) {
    auto* p = static_cast<PictureControl*>(o);
    if (o->Command == 4) PictureStop(p);
    // Starting needs a picture that is not already playing, a first-frame bitmap and the GIF
    // bytes; otherwise the command does nothing.
    if (o->Command != 3 || p->run == 1 || p->bitmap < 0 || !p->gif) return 0;
    // Frames show on the picture's box cut to its parent and to the window.
    GifStage stage;
    stage.slot = o->Window;
    stage.x = o->Left;
    stage.y = o->Top;
    stage.bitmap = p->bitmap;
    stage.background = PictureBackground(o);
    int width = 0, height = 0;
    CnvClientSize(o->Window, &width, &height);
    // Control edges are inclusive while a RECT's right and bottom are exclusive, hence the + 1.
    // For a picture from 10 to 109 in a parent ending at 89 and a window 640 wide, the right side
    // goes from 110 to min(110, 640) = 110 and then to min(110, 90) = 90.
    RECT clip{o->Left, o->Top, o->Right + 1, o->Bottom + 1};
    clip.left = std::max<LONG>(clip.left, 0);
    clip.top = std::max<LONG>(clip.top, 0);
    clip.right = std::min<LONG>(clip.right, width);
    clip.bottom = std::min<LONG>(clip.bottom, height);
    if (const tScreen* parent = o->Parent) {
        clip.left = std::max<LONG>(clip.left, parent->Left);
        clip.top = std::max<LONG>(clip.top, parent->Top);
        clip.right = std::min<LONG>(clip.right, parent->Right + 1);
        clip.bottom = std::min<LONG>(clip.bottom, parent->Bottom + 1);
    }
    stage.clip = clip;
    // The state becomes 1 only when the start succeeds, so after a failure command 3 can be tried
    // again.
    if (p->animation.Start(p->gif, stage)) p->run = 1;
    return 0;
}

constexpr int kSessionAreaFill = 9;

// The session area hands its slots to the current session; none: 0.
int SessionAreaFocusQuery(Control*) {
    SessionRecord* s = SessCurrent();
    // Without a session the answer is 0, the same value the slider gives to accept the focus.
    return s != nullptr ? SessMayFocus(s) : 0;
}
int SessionAreaKey(Control*) {
    SessionRecord* s = SessCurrent();
    return s != nullptr ? SessOnKey(s, WndKeyEvent.repeat) : 0;
}
int SessionAreaPaint(Control* o) {
    // The fill comes first because the session paints over it; with no session the plain area
    // remains.
    CnvFillBox(o->Left, o->Top, o->Right + 1, o->Bottom + 1, kSessionAreaFill);
    SessionRecord* s = SessCurrent();
    return s != nullptr ? SessOnPaint(s) : 0;
}
int SessionAreaFocusGained(Control*) {
    SessionRecord* s = SessCurrent();
    return s != nullptr ? SessOnFocus(s) : 0;
}
int SessionAreaDestroy(Control*) {
    SessionRecord* s = SessCurrent();
    return s != nullptr ? SessOnDestroy(s) : 0;
}

}  // namespace

const JmpTable& CtlSessionAreaTable() {
    static const JmpTable table = [] {
        JmpTable t{};
        t[kJmpFocusQuery] = SessionAreaFocusQuery;
        t[kJmpKey] = SessionAreaKey;
        t[kJmpPaint] = SessionAreaPaint;
        t[kJmpFocusGained] = SessionAreaFocusGained;
        // Losing the focus is not passed to the session; only the caret is dealt with here.
        t[kJmpFocusLost] = [](Control*) {
            CnvCaret(7);
            return 0;
        };
        t[kJmpDestroy] = SessionAreaDestroy;
        return t;
    }();
    return table;
}

const JmpTable& CtlFrameTable() {
    // Built once on first use and shared by all frames; t{} leaves the slots not named here empty.
    // The other tables are made the same way.
    static const JmpTable table = [] {
        JmpTable t{};
        t[kJmpPaint] = FramePaint;
        return t;
    }();
    return table;
}

const JmpTable& CtlStaticTable() {
    static const JmpTable table = [] {
        JmpTable t{};
        t[kJmpPaint] = StaticPaint;
        return t;
    }();
    return table;
}

const JmpTable& CtlMouseAreaTable() {
    static const JmpTable table = [] {
        JmpTable t{};
        t[kJmpLeftDown] = [](Control*) { return 0; };
        t[kJmpLeftUpCap] = [](Control*) { return -1; };
        t[kJmpPaint] = MouseAreaPaint;
        return t;
    }();
    return table;
}

const JmpTable& CtlReceiverTable() {
    static const JmpTable table = [] {
        JmpTable t{};
        // A receiver answers this one slot, as it has nothing to paint and takes no pointer.
        t[kJmpAppMessage] = ReceiverSlot;
        return t;
    }();
    return table;
}

const JmpTable& CtlPictureTable() {
    static const JmpTable table = [] {
        JmpTable t{};
        t[kJmpPaint] = PicturePaint;
        t[kJmpDestroy] = PictureDestroy;
        t[kJmpUserMessage] = PictureCommand;
        return t;
    }();
    return table;
}

int CtlFrameCreate(std::span<const std::uint8_t> r, tScreen* parent) {
    namespace f = frame_record;
    int result = 0;
    auto* o = CtlStartControl<FrameControl>(r, parent, f::kLength, &result);
    if (o == nullptr) return result;
    o->ControlJump = &CtlFrameTable();
    o->Flags = static_cast<std::int32_t>(RecGet(r, f::kFlags));
    CtlReadBox(o, r, f::kX, f::kY, f::kWidth, f::kHeight);
    // The record's box describes the border, so the top moves up while the bottom stays: y 40 and
    // height 60 still end at 100. This has to precede CtlAttach, which takes the control with its
    // final box.
    o->Y -= kFrameCaptionRise;
    o->Height += kFrameCaptionRise;
    o->alignment = static_cast<int>(RecGet(r, f::kAlignment));
    o->border = static_cast<int>(RecGet(r, f::kBorder));
    o->fill = static_cast<int>(RecGet(r, f::kFill));
    o->caption = CtlTextCell(o->Level, static_cast<std::uint16_t>(RecGet(r, f::kCaption)));
    o->Enabled = CtlInheritEnabled(parent, static_cast<std::int32_t>(RecGet(r, f::kEnabled)));
    o->text_colour = CtlInheritTextColour(static_cast<std::int32_t>(RecGet(r, f::kTextColour)));
    // Only size and style are taken from the inherited font. The face comes straight from the
    // record, so a 0 there is kept and not replaced by the parent's face.
    const CtlFont font = CtlInheritFont(parent, {0, static_cast<int>(RecGet(r, f::kFontSize)),
                                                 static_cast<int>(RecGet(r, f::kFontStyle))});
    o->face = static_cast<int>(RecGet(r, f::kFontFace));  // 0: the preferences' font
    o->size = font.size;
    o->style = font.style;
    o->text_b = static_cast<std::uint16_t>(RecGet(r, f::kTextB));
    o->text_c = static_cast<std::uint16_t>(RecGet(r, f::kTextC));
    o->TipText = CtlTextCell(o->Level, static_cast<std::uint16_t>(RecGet(r, f::kTip)));
    o->Visible = CtlInheritVisible(parent, static_cast<std::int32_t>(RecGet(r, f::kVisible)));
    o->Focusable = 1;
    CtlAttach(o, parent);
    return result;
}

int CtlStaticCreate(std::span<const std::uint8_t> r, tScreen* parent) {
    namespace s = static_record;
    int result = 0;
    auto* o = CtlStartControl<StaticControl>(r, parent, s::kLength, &result);
    if (o == nullptr) return result;
    o->ControlJump = &CtlStaticTable();
    o->Flags = static_cast<std::int32_t>(RecGet(r, s::kFlags));
    CtlReadBox(o, r, s::kX, s::kY, s::kWidth, s::kHeight);
    o->alignment = static_cast<int>(RecGet(r, s::kAlignment));
    o->Colours[0] =
        CtlInheritBackground(parent, static_cast<std::int32_t>(RecGet(r, s::kBackground)));
    o->border = static_cast<int>(RecGet(r, s::kBorder));
    o->caption = CtlTextCell(o->Level, static_cast<std::uint16_t>(RecGet(r, s::kCaption)));
    o->Enabled = CtlInheritEnabled(parent, static_cast<std::int32_t>(RecGet(r, s::kEnabled)));
    o->text_colour = CtlInheritTextColour(static_cast<std::int32_t>(RecGet(r, s::kTextColour)));
    const CtlFont font = CtlInheritFont(parent, {0, static_cast<int>(RecGet(r, s::kFontSize)),
                                                 static_cast<int>(RecGet(r, s::kFontStyle))});
    o->face = static_cast<int>(RecGet(r, s::kFontFace));  // 0: the preferences' font
    o->size = font.size;
    o->style = font.style;
    // Kept as a number and resolved in StaticPaint, unlike the caption, whose text is fetched now.
    o->bitmap = static_cast<std::uint16_t>(RecGet(r, s::kBitmap));
    o->text_b = static_cast<std::uint16_t>(RecGet(r, s::kTextB));
    o->text_c = static_cast<std::uint16_t>(RecGet(r, s::kTextC));
    o->text_d = static_cast<std::uint16_t>(RecGet(r, s::kTextD));
    o->Visible = CtlInheritVisible(parent, static_cast<std::int32_t>(RecGet(r, s::kVisible)));
    o->Focusable = 1;
    CtlAttach(o, parent);
    return result;
}

int CtlMouseAreaCreate(std::span<const std::uint8_t> r, tScreen* parent) {
    namespace m = mouse_area_record;
    int result = 0;
    auto* o = CtlStartControl<Control>(r, parent, m::kLength, &result);
    if (o == nullptr) return result;
    o->ControlJump = &CtlMouseAreaTable();
    o->Flags = static_cast<std::int32_t>(RecGet(r, m::kFlags));
    CtlReadBox(o, r, m::kX, m::kY, m::kWidth, m::kHeight);
    o->Focusable = 1;
    CtlAttach(o, parent);
    return result;
}

int CtlMessageReceiverCreate(std::span<const std::uint8_t> r, tScreen* parent) {
    namespace m = receiver_record;
    int result = 0;
    auto* o = CtlStartControl<ReceiverControl>(r, parent, m::kLength, &result);
    if (o == nullptr) return result;
    o->ControlJump = &CtlReceiverTable();
    // Never painted, never hit, no size.
    o->Flags =
        static_cast<std::int32_t>(RecGet(r, m::kFlags)) | kCtlFlagNoTreePaint | kCtlFlagNoHit;
    o->Width = 1;
    o->Height = 1;
    o->message = RecGet(r, m::kMessage);
    // These are starting values; CtlReceiverOffer overwrites them with those of each message it
    // accepts.
    o->param_a = RecGet(r, m::kParamA);
    o->param_b = RecGet(r, m::kParamB);
    o->Action = static_cast<std::int32_t>(RecGet(r, m::kAction));
    o->Focusable = 1;
    CtlAttach(o, parent);
    return result;
}

int CtlPictureCreate(std::span<const std::uint8_t> r, tScreen* parent) {
    namespace p = picture_record;
    int result = 0;
    auto* o = CtlStartControl<PictureControl>(r, parent, p::kLength, &result);
    if (o == nullptr) return result;
    o->ControlJump = &CtlPictureTable();
    CtlReadBox(o, r, p::kX, p::kY, p::kWidth, p::kHeight);
    o->image = static_cast<std::uint16_t>(RecGet(r, p::kImage));
    o->OnShift = nullptr;  // pictures stay where they are when the page scrolls
    o->Focusable = 1;
    CtlAttach(o, parent);
    // The image's first frame shows until the picture animates.
    const std::string name = CtlTextCell(o->Level, o->image);
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    // The name starts after the first byte, so a cell of one byte or less names no file. If
    // reading or decoding fails, bitmap stays negative: nothing is painted and the start command
    // is ignored.
    if (name.size() > 1 && GifReadImageFile(name.c_str() + 1, name.size() - 1, bytes.get())) {
        o->bitmap = GifFirstFrameBitmap(*bytes, PictureBackground(o));
        // The bytes are kept only when the first frame could be made, and the move hands them to
        // the control for later animation.
        if (o->bitmap >= 0) o->gif = std::move(bytes);
    }
    return result;
}

int CtlSessionAreaCreate(std::span<const std::uint8_t> r, tScreen* parent) {
    namespace a = session_area_record;
    int result = 0;
    auto* o = CtlStartControl<Control>(r, parent, a::kLength, &result);
    if (o == nullptr) return result;
    o->ControlJump = &CtlSessionAreaTable();
    CtlReadBox(o, r, a::kX, a::kY, a::kWidth, a::kHeight);
    o->TabOrder = 1;
    CtlAttach(o, parent);
    // The current session shows its console here.
    if (SessionRecord* s = SessCurrent()) {
        SessObjectHeader& h = s->header;
        h.flags = o->Flags;
        h.x = o->X;
        h.y = o->Y;
        h.width = o->Width;
        h.height = o->Height;
        h.left = o->Left;
        h.top = o->Top;
        h.right = o->Right;
        h.bottom = o->Bottom;
        h.window = o->Window;
    }
    // The console origin is set whether or not a session is current.
    ConSetOrigin(o->Left, o->Top);
    return result;
}

// Gives the click event's position when the message number matches and the receiver has a positive
// Action, else -1. The record's parameters are not compared: they are replaced by the message's
// own, before the event is looked up, and stay replaced even when no event is found. A refused
// message leaves them unchanged.
int CtlReceiverOffer(Control* receiver, std::uint32_t message, std::uint32_t param_a,
                     std::uint32_t param_b) {
    auto* r = static_cast<ReceiverControl*>(receiver);
    if (message != r->message || r->Action <= 0) return -1;
    r->param_a = param_a;
    r->param_b = param_b;
    const int position = CtlFindEvent(r, kWhenClicked);
    return position >= 1 ? position : -1;
}
