// GIF images in a picture control: the image comes from a real object store
// "Images.bin" in the working folder, shows its first frame, animates frame
// by frame on its own thread (each frame compared with its PNG fixture),
// and stops for good when its screen closes. GifLoadImage gives the first
// image with every colour exact.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/draw/surface.h"
#include "host/tests/temp_dir.h"
#include "interface/controls/control_images.h"
#include "interface/controls/static_controls.h"
#include "interface/images/bin_store.h"
#include "interface/images/gif_decoder.h"
#include "interface/images/gif_images.h"
#include "interface/tests/control_screens.h"
#include "interface/tests/gif_writer.h"
#include "platform/system/system_services.h"
#include "platform/tests/picture_check.h"

namespace {

using ctltest::Record;
using giftest::Frame;

void WriteBytes(const std::string& path, const giftest::Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Writes each file and imports it into a new "Images.bin".
void MakeImageStore(const std::vector<std::pair<std::string, giftest::Bytes>>& files) {
    BinStorePtr store(BinStoreCreate("Images"));
    ASSERT_NE(store, nullptr);
    for (const auto& [name, bytes] : files) {
        WriteBytes(name, bytes);
        ASSERT_EQ(BinStoreImport(store.get(), name.c_str()), 0) << name;
    }
}

// Four frames on a 24 x 16 screen, each of another kind: interlaced with
// the global table (2 bits); a local table of 4 bits with transparent
// pixels; 8 bits, cleared after it (disposal 2); 1 bit, the screen before
// it restored after it (disposal 3).
giftest::File Animation(int delay) {
    giftest::File file;
    file.width = 24;
    file.height = 16;
    file.global = {0x2040A0, 0xE0E0E0, 0xC03020, 0x30A050};
    file.application = true;
    Frame f1 = giftest::PatternFrame(24, 16, 4, 1);
    f1.interlaced = true;
    f1.control = true;
    f1.delay = delay;
    // A frame of a pattern at (left, top) with a local table of its own.
    auto local = [delay](int width, int height, int colours, int left, int top, int disposal) {
        Frame f = giftest::PatternFrame(width, height, colours, static_cast<unsigned>(colours));
        f.left = left;
        f.top = top;
        f.local = giftest::Palette(static_cast<std::size_t>(colours), static_cast<unsigned>(left));
        f.control = true;
        f.delay = delay;
        f.disposal = disposal;
        return f;
    };
    Frame f2 = local(10, 8, 16, 4, 2, 1);
    f2.transparent = 0;
    for (std::size_t i = 0; i < f2.pixels.size(); i += 3)
        f2.pixels[i] = 0;
    const Frame f3 = local(8, 8, 256, 12, 6, 2);
    Frame f4 = giftest::PatternFrame(6, 6, 2, 4);
    f4.local = {0x110000, 0xFFFF00};
    f4.control = true;
    f4.delay = delay;
    f4.disposal = 3;
    file.frames = {f1, f2, f3, f4};
    return file;
}

// The picture's box out of the window's picture.
host::Picture Crop(const host::Picture& p, int left, int top, int width, int height) {
    host::Picture out;
    out.width = width;
    out.height = height;
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x)
            out.pixels.push_back(pictest::At(p, x, y));
    return out;
}

// The screen after frames 1..k as 0x00RRGGBB, transparent pixels in
// `under`, composed by the decoder's own parts.
std::vector<std::uint32_t> Composed(const giftest::Bytes& bytes, int k, std::uint32_t under) {
    GifReader r;
    EXPECT_TRUE(r.Open(bytes));
    GifComposer c;
    for (int i = 0; i < k; ++i) {
        GifFrame f;
        EXPECT_EQ(r.Next(&f), GifNext::kFrame);
        if (i == 0) {
            EXPECT_TRUE(c.Start(r.Screen(), f));
        }
        c.Apply(f);
    }
    std::vector<std::uint32_t> out;
    for (std::uint32_t px : c.Pixels())
        out.push_back((px >> 24) != 0 ? (px & 0xFFFFFF) : under);
    return out;
}

// The 24 x 16 screen's part of the box.
std::vector<std::uint32_t> ScreenPart(const host::Picture& box) {
    std::vector<std::uint32_t> out;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x)
            out.push_back(pictest::At(box, x, y));
    return out;
}

class PictureAnimationTest : public ctltest::ControlScreens {
  protected:
    // A screen of one picture (at 10, 10, 30 x 20) naming `image`.
    tScreen* OpenPicture(const std::string& image) {
        seg_ = std::make_unique<scrtest::Segment>();
        const int name = seg_->AddText(image);
        seg_->AddScreen("main",
                        scrtest::Description({.width = 64, .height = 48, .kind = 4},
                                             {{1, Record(kCtlTypePicture, picture_record::kLength,
                                                         {{picture_record::kX, 10},
                                                          {picture_record::kY, 10},
                                                          {picture_record::kWidth, 30},
                                                          {picture_record::kHeight, 20},
                                                          {picture_record::kImage, name}})}}));
        seg_->Build();
        return Open(*seg_, 0);
    }
    static PictureControl* PictureOf(tScreen* root) { return ChildAt<PictureControl>(root, 0); }
    static void Command(Control* o, int command) {
        o->Command = command;
        CtlCallSlot(o, kJmpUserMessage);
    }
    static host::Picture Box() { return Crop(cnvtest::PictureOf(0), 10, 10, 30, 20); }

    testfs::WorkDir dir_{"pictures"};
    std::unique_ptr<scrtest::Segment> seg_;
};

TEST_F(PictureAnimationTest, AnimatesFrameByFrameAndLoops) {
    const giftest::Bytes gif = giftest::Encode(Animation(10));
    MakeImageStore({{"anim.gif", gif}});
    tScreen* root = OpenPicture("anim");
    ASSERT_NE(root, nullptr);
    COLORREF colour = 0;
    ASSERT_TRUE(CnvColour(root->ChildBackground, &colour));
    const std::uint32_t under = host::PixelFromColour(colour);
    PictureControl* p = PictureOf(root);
    ASSERT_GE(p->bitmap, 0);
    ScrRedraw(0);
    pictest::ExpectPicture(Box(), "controls/gif_frame_1");
    EXPECT_EQ(ScreenPart(Box()), Composed(gif, 1, under));

    Command(p, 3);
    EXPECT_EQ(p->run, 1);
    EXPECT_TRUE(p->animation.Running());
    // With the canvas held, the window shows the last frame drawn whole:
    // each of the four comes, then the first again.
    std::vector<bool> seen(4, false);
    int last = 0;
    for (int round = 0; round < 2000 && last < 6; ++round) {
        SysSleep(2);
        CnvBeginDraw(0);
        const int shown = p->animation.FramesShown();
        if (shown != last && shown > 0) {
            last = shown;
            const int frame = (shown - 1) % 4 + 1;
            seen[static_cast<std::size_t>(frame - 1)] = true;
            const host::Picture box = Box();
            pictest::ExpectPicture(box, "controls/gif_frame_" + std::to_string(frame));
            EXPECT_EQ(ScreenPart(box), Composed(gif, frame, under)) << "frame " << frame;
        }
        CnvEndDraw();
    }
    EXPECT_EQ(seen, std::vector<bool>(4, true));
    EXPECT_GE(last, 5) << "the animation did not start again";

    Command(p, 4);
    EXPECT_EQ(p->run, 2);
    EXPECT_FALSE(p->animation.Running());
    const int stopped_at = p->animation.FramesShown();
    SysSleep(50);
    EXPECT_EQ(p->animation.FramesShown(), stopped_at);
    // Started again, it goes on; the screen's close stops it.
    Command(p, 3);
    EXPECT_EQ(p->run, 1);
    ScrDestroy(0);
}

TEST_F(PictureAnimationTest, ClosingTheScreenStopsALongDelayAtOnce) {
    // A minute between frames: the stop must not wait for it.
    MakeImageStore({{"slow.gif", giftest::Encode(Animation(6000))}});
    tScreen* root = OpenPicture("slow");
    ASSERT_NE(root, nullptr);
    PictureControl* p = PictureOf(root);
    Command(p, 3);
    for (int i = 0; i < 1000 && p->animation.FramesShown() == 0; ++i)
        SysSleep(2);
    ASSERT_EQ(p->animation.FramesShown(), 1);
    GifAnimation* animation = &p->animation;
    EXPECT_TRUE(animation->Running());
    ScrDestroy(0);
    EXPECT_EQ(CtlLiveCount(), 0u);
}

TEST_F(PictureAnimationTest, AStopInsideADrawingBracketDoesNotWaitAndNothingIsDrawnAfterIt) {
    // Frames every 10 ms: the thread is soon waiting for the canvas this
    // test holds. A stop that waited for it would never return.
    MakeImageStore({{"fast.gif", giftest::Encode(Animation(1))}});
    tScreen* root = OpenPicture("fast");
    PictureControl* p = PictureOf(root);
    Command(p, 3);
    for (int i = 0; i < 1000 && p->animation.FramesShown() < 2; ++i)
        SysSleep(2);
    CnvBeginDraw(0);
    SysSleep(30);
    Command(p, 4);
    EXPECT_EQ(p->run, 2);
    const host::Picture at_stop = Box();
    CnvEndDraw();
    SysSleep(60);
    EXPECT_EQ(Box().pixels, at_stop.pixels);
    ScrDestroy(0);
}

TEST_F(PictureAnimationTest, MissingOrBrokenImagesShowNothingAndDoNotSpin) {
    giftest::File one = Animation(0);
    one.frames.resize(1);
    giftest::Bytes broken = giftest::Encode(Animation(0));
    broken.resize(40);
    MakeImageStore({{"one.gif", giftest::Encode(one)}, {"broken.gif", broken}});
    {
        tScreen* root = OpenPicture("missing");
        ASSERT_NE(root, nullptr);
        PictureControl* p = PictureOf(root);
        EXPECT_EQ(p->bitmap, -1);
        Command(p, 3);  // nothing to animate
        EXPECT_EQ(p->run, 2);
        ScrDestroy(0);
    }
    {
        tScreen* root = OpenPicture("one");
        PictureControl* p = PictureOf(root);
        ASSERT_GE(p->bitmap, 0);
        Command(p, 3);
        // One frame is drawn once, then the thread waits for its stop.
        for (int i = 0; i < 1000 && p->animation.FramesShown() == 0; ++i)
            SysSleep(2);
        SysSleep(60);
        EXPECT_EQ(p->animation.FramesShown(), 1);
        ScrDestroy(0);
    }
    {
        tScreen* root = OpenPicture("broken");
        PictureControl* p = PictureOf(root);
        EXPECT_EQ(p->bitmap, -1);
        ScrDestroy(0);
    }
}

TEST_F(PictureAnimationTest, LoadImageKeepsEveryColourOfTheFirstImage) {
    // Colour (17, 0, 0) is the canvas's value 17, "none" to CnvSetPixelRgb.
    giftest::File file =
        giftest::OneImage(4, 2, {0x110000, 0x000000, 0xFFFFFF, 0x123456}, {0, 1, 2, 3, 3, 2, 1, 0});
    Frame f = file.frames[0];
    f.control = true;
    f.transparent = 1;  // not applied to a still image
    Frame g = f;
    g.pixels = {2, 2, 2, 2, 2, 2, 2, 2};
    file.frames = {f, g};
    std::filesystem::create_directory("Sub");
    MakeImageStore({{"Sub/dots.gif", giftest::Encode(file)}});
    // The control's name with '\' finds the key imported with '/'.
    const int n = GifLoadImage("Sub\\dots and more", 8);
    ASSERT_GE(n, 0);
    EXPECT_EQ(CnvBitmapWidth(n), 4);
    EXPECT_EQ(CnvBitmapHeight(n), 2);
    ScrOpen(0, nullptr);  // nothing: the window only
    CnvMoveWindow(0, 0, 0, 16, 16);
    CnvBeginDraw(0);
    CnvPutBitmap(n, 0, 0);
    CnvEndDraw();
    CnvFreeBitmap(n);
    const std::vector<std::uint32_t> colours = {0x110000, 0x000000, 0xFFFFFF, 0x123456};
    for (std::size_t i = 0; i < f.pixels.size(); ++i) {
        const int x = static_cast<int>(i % 4), y = static_cast<int>(i / 4);
        EXPECT_EQ(cnvtest::Pixel(0, x, y), colours[f.pixels[i]]) << x << ", " << y;
    }
    EXPECT_EQ(GifLoadImage("absent", 6), -1);
    EXPECT_EQ(GifLoadImage(nullptr, 0), -1);
    // The buttons' and menus' images come from the same store unless a
    // loader of their own is given.
    const int b = CtlLoadImage("Sub\\dots");
    ASSERT_GE(b, 0);
    EXPECT_EQ(CnvBitmapWidth(b), 4);
    EXPECT_EQ(CnvBitmapHeight(b), 2);
    CnvFreeBitmap(b);
    EXPECT_EQ(CtlLoadImage("absent"), -1);
}

}  // namespace
