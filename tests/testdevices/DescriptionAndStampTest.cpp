// The synthetic device description file, the caps a camera offers and chooses, and the
// frame stamp, without running pipelines.

#include "CameraCaps.h"
#include "DeviceDescription.h"
#include "FrameStamp.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <functional>

using namespace testdevices;

TEST(DeviceDescriptionFile, ReadsCamerasAndMicrophonesInOrder)
{
    // The text mixes a comment line, a blank line, a CRLF ending, leading spaces, a quoted
    // non-ASCII name with spaces, a trailing comment after a microphone's keys and an escaped
    // quote inside a quoted value; all of it must parse with no problems, and the devices must
    // come back in file order.
    const DescriptionSet set = ParseDescriptions(
        "# header comment\n"
        "\n"
        "camera name=\"Камера с пробелом\" path=/dev/vistrel-synthetic/cam0 "
        "formats=YUY2:640x480@30/15/0,MJPG:1280x720@5-30,I420:1600x1200@30,YUY2:0x0@30 fail-after=12 "
        "start-delay-ms=700\r\n"
        "   microphone name=Mic path=/dev/vistrel-synthetic/mic0 freq=1000 rate=44100 channels=2 fail-after-ms=250 "
        "# trailing comment\n"
        "microphone name=\"Quoted \\\"inner\\\"\"\n");
    // Streaming `problems.front()` into the message runs only when the assertion fails, which is
    // exactly when `problems` has an element, so the call never reads an empty vector.
    ASSERT_TRUE(set.problems.empty()) << set.problems.front();
    ASSERT_EQ(set.devices.size(), 3u);

    const CameraDescription& camera = set.devices[0].camera;
    EXPECT_EQ(set.devices[0].kind, DeviceDescription::Kind::Camera);
    EXPECT_EQ(camera.name, "Камера с пробелом");
    EXPECT_EQ(camera.path, "/dev/vistrel-synthetic/cam0");
    EXPECT_EQ(camera.failAfterFrames, 12);
    EXPECT_EQ(camera.startDelayMs, 700);
    ASSERT_EQ(camera.modes.size(), 4u);
    EXPECT_EQ(camera.modes[0].format, "YUY2");
    // Rates joined by slashes become a list in written order, and a rate of 0 is kept as it
    // stands.
    EXPECT_EQ(camera.modes[0].rates, (std::vector<int>{30, 15, 0}));
    EXPECT_TRUE(camera.modes[1].IsJpeg());
    // A dash, as in `5-30`, gives a range instead of a list: `rateRange` is set and the two ends
    // land in `minRate` and `maxRate`.
    EXPECT_TRUE(camera.modes[1].rateRange);
    EXPECT_EQ(camera.modes[1].minRate, 5);
    EXPECT_EQ(camera.modes[1].maxRate, 30);
    EXPECT_EQ(camera.modes[2].width, 1600);
    EXPECT_EQ(camera.modes[2].height, 1200);
    // A 0x0 size is accepted by the parser; the caps tests below show it offered as is and then
    // skipped when an output is chosen.
    EXPECT_EQ(camera.modes[3].width, 0);

    const MicrophoneDescription& mic = set.devices[1].microphone;
    EXPECT_EQ(set.devices[1].kind, DeviceDescription::Kind::Microphone);
    EXPECT_EQ(mic.name, "Mic");
    EXPECT_EQ(mic.frequency, 1000);
    EXPECT_EQ(mic.rate, 44100);
    EXPECT_EQ(mic.channels, 2);
    EXPECT_EQ(mic.failAfterMs, 250);

    // Defaults of an optional key.
    const MicrophoneDescription& plain = set.devices[2].microphone;
    EXPECT_EQ(plain.name, "Quoted \"inner\"");
    // This microphone gives only a name, so these are the values the parser fills in when `freq`,
    // `rate`, `channels` and `fail-after-ms` are absent.
    EXPECT_EQ(plain.frequency, 440);
    EXPECT_EQ(plain.rate, 48000);
    EXPECT_EQ(plain.channels, 1);
    EXPECT_EQ(plain.failAfterMs, -1);
}

TEST(DeviceDescriptionFile, AnyMalformedLineLeavesNoDevicesAndNamesTheLine)
{
    struct Case {
        const char* line;
        const char* reason;
    };
    const Case cases[] = {
        {"camera name=A", "needs formats"},
        {"camera formats=YUY2:640x480@30", "needs a name"},
        {"camera name=A formats=", "empty format list"},
        {"camera name=A formats=YUY2:640x480", "expected FORMAT"},
        {"camera name=A formats=YUY2:-640x480@30", "bad frame size"},
        {"camera name=A formats=YUY2:640x480@30,", "expected FORMAT"},
        {"camera name=A formats=YUY2:640x480@30//15", "bad frame rates"},
        {"camera name=A formats=YUY2:640x480@99999", "bad frame rates"},
        {"camera name=A formats=H264:640x480@30", "unknown format"},
        {"camera name=A formats=YUY2:640x480@30 fail-after=-1", "bad value of fail-after"},
        {"camera name=A formats=YUY2:640x480@30 start-delay-ms=soon", "bad value of start-delay-ms"},
        {"camera name=A formats=YUY2:640x480@30 colour=red", "unknown key colour"},
        {"camera name=A name=B formats=YUY2:640x480@30", "given twice"},
        {"camera name=\"A formats=YUY2:640x480@30", "unterminated quote"},
        {"camera name", "expected key=value"},
        {"microphone name=M rate=12", "bad value of rate"},
        {"microphone name=M channels=0", "bad value of channels"},
        {"microphone name=M freq=4x", "bad value of freq"},
        {"projector name=P", "unknown device kind"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const DescriptionSet set = ParseDescriptions(std::string("microphone name=Good\n# comment\n") + c.line + "\n");
        EXPECT_TRUE(set.devices.empty());
        ASSERT_EQ(set.problems.size(), 1u);
        // `rfind` with a start position of 0 can only match at the very beginning, so this checks
        // that the problem starts with the line prefix.
        EXPECT_EQ(set.problems[0].rfind("line 3: ", 0), 0u) << set.problems[0];
        EXPECT_NE(set.problems[0].find(c.reason), std::string::npos) << set.problems[0];
    }
}

TEST(DeviceDescriptionFile, MissingOrEmptyFilesAreProblems)
{
    // A file that cannot be opened is reported as a problem and yields no devices.
    EXPECT_FALSE(LoadDescriptionFile("/nonexistent/vistrel.devices").problems.empty());
    EXPECT_TRUE(LoadDescriptionFile("/nonexistent/vistrel.devices").devices.empty());
    // The shipped default set is valid and has one camera and one microphone.
    const std::string shipped = VISTREL_TESTDEVICES_SOURCE_DIR "/default.devices";
    const DescriptionSet set = LoadDescriptionFile(shipped);
    ASSERT_TRUE(set.problems.empty()) << set.problems.front();
    ASSERT_EQ(set.devices.size(), 2u);
    EXPECT_EQ(set.devices[0].kind, DeviceDescription::Kind::Camera);
    EXPECT_EQ(set.devices[1].kind, DeviceDescription::Kind::Microphone);
}

namespace {

std::string CapsText(const OwnedCaps& caps)
{
    // An empty owner, meaning no caps were chosen, prints as "(none)", the text the choice cases
    // expect.
    if (!caps)
        return "(none)";
    // The caps text is copied into the returned `std::string` while `text` still holds it.
    const OwnedString text(gst_caps_to_string(caps.get()));
    return text.get();
}

std::string Chosen(const char* acceptable)
{
    // "EMPTY" is the GStreamer spelling of caps with no structures, which the last choice case
    // uses.
    const OwnedCaps caps(gst_caps_from_string(acceptable));
    return CapsText(ChooseOutputCaps(caps.get()));
}

}  // namespace

TEST(CameraCaps, OfferEveryModeInOrderWithOddRatesKept)
{
    // Each caps test initialises GStreamer itself, because test order is not fixed and caps cannot
    // be built before `gst_init`.
    gst_init(nullptr, nullptr);
    const auto modes = ParseFormats("YUY2:640x480@30,MJPG:1280x720@30/15/0,YUY2:0x0@0,UYVY:320x240@5-30");
    ASSERT_TRUE(modes);
    // Each mode becomes one structure, in input order: JPEG modes turn into `image/jpeg` with no
    // format field, a rate list becomes a `{ }` set, a range becomes `[ ]`, zero sizes and zero
    // rates are kept, and every structure gets a 1/1 pixel aspect ratio.
    EXPECT_EQ(CapsText(BuildCameraCaps(*modes)),
              "video/x-raw, format=(string)YUY2, width=(int)640, height=(int)480, framerate=(fraction)30/1, "
              "pixel-aspect-ratio=(fraction)1/1; "
              "image/jpeg, width=(int)1280, height=(int)720, framerate=(fraction){ 30/1, 15/1, 0/1 }, "
              "pixel-aspect-ratio=(fraction)1/1; "
              "video/x-raw, format=(string)YUY2, width=(int)0, height=(int)0, framerate=(fraction)0/1, "
              "pixel-aspect-ratio=(fraction)1/1; "
              "video/x-raw, format=(string)UYVY, width=(int)320, height=(int)240, framerate=(fraction)[ 5/1, 30/1 ], "
              "pixel-aspect-ratio=(fraction)1/1");
}

TEST(CameraCaps, ChoosesTheFirstProducibleCapsAndAUsableRate)
{
    gst_init(nullptr, nullptr);
    struct Case {
        const char* acceptable;
        const char* chosen;
    };
    // The chosen caps carry no pixel aspect ratio. For the list {0, 15, 60, 25}, 0 is set aside
    // and the distances to 30 are 15, 30 and 5, so 25 wins. The range [5, 60] contains 30, so 30
    // is picked; [5, 10] does not, so its nearest end, 10, is picked. A zero in either dimension
    // rules a structure out.
    const Case cases[] = {
        // Zero sizes are skipped in favour of the next mode.
        {"video/x-raw,format=YUY2,width=0,height=0,framerate=30/1; video/x-raw,format=I420,width=320,height=240,"
         "framerate=15/1",
         "video/x-raw, format=(string)I420, width=(int)320, height=(int)240, framerate=(fraction)15/1"},
        // A rate of 0 loses to any other rate of the list, and the nearest to 30 wins.
        {"image/jpeg,width=640,height=480,framerate={0/1,15/1,60/1,25/1}",
         "image/jpeg, width=(int)640, height=(int)480, framerate=(fraction)25/1"},
        // ... but is kept when it is all there is.
        {"image/jpeg,width=640,height=480,framerate=0/1",
         "image/jpeg, width=(int)640, height=(int)480, framerate=(fraction)0/1"},
        {"video/x-raw,format=UYVY,width=320,height=240,framerate=[5/1,60/1]",
         "video/x-raw, format=(string)UYVY, width=(int)320, height=(int)240, framerate=(fraction)30/1"},
        {"video/x-raw,format=UYVY,width=320,height=240,framerate=[5/1,10/1]",
         "video/x-raw, format=(string)UYVY, width=(int)320, height=(int)240, framerate=(fraction)10/1"},
        {"video/x-raw,format=YUY2,width=0,height=480,framerate=30/1", "(none)"},
        {"EMPTY", "(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.acceptable);
        EXPECT_EQ(Chosen(c.acceptable), c.chosen);
    }
}

namespace {

// A busy picture (so the stamp sits on realistic content) with the stamp of `number`.
QImage StampedPicture(int width, int height, int number)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, QColor(200, 40, 40));
    gradient.setColorAt(0.5, QColor(40, 200, 90));
    gradient.setColorAt(1, QColor(20, 20, 160));
    painter.fillRect(image.rect(), gradient);
    // The painter is ended so the gradient is complete before `DrawFrameStamp` writes into the
    // same image.
    painter.end();
    DrawFrameStamp(image, number);
    return image;
}

QImage ThroughJpeg(const QImage& image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The picture is encoded into memory at the given quality and decoded back, so the stamp meets
    // real JPEG loss rather than a lossless copy.
    image.save(&buffer, "JPEG", quality);
    return QImage::fromData(bytes, "JPEG");
}

QImage ShiftedLevels(const QImage& image, double gain, int offset)
{
    QImage result = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < result.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x) {
            // Gain is applied first, then the offset, then the result is clamped to 0..255: with
            // gain 0.4 a level of 200 becomes 80, and with offset 90 it becomes 290, clamped to
            // 255.
            auto level = [&](int v) { return std::clamp(int(v * gain) + offset, 0, 255); };
            row[x] = qRgb(level(qRed(row[x])), level(qGreen(row[x])), level(qBlue(row[x])));
        }
    }
    return result;
}

}  // namespace

TEST(FrameStamp, SurvivesScalingJpegAndLevelChanges)
{
    struct Transform {
        const char* name;
        std::function<QImage(const QImage&)> apply;
    };
    const Transform transforms[] = {
        {"unchanged", [](const QImage& i) { return i; }},
        {"scaled to 320 wide", [](const QImage& i) { return i.scaledToWidth(320, Qt::SmoothTransformation); }},
        {"scaled to 160 wide", [](const QImage& i) { return i.scaledToWidth(160, Qt::SmoothTransformation); }},
        {"non-uniform scale", [](const QImage& i) { return i.scaled(400, 200, Qt::IgnoreAspectRatio, Qt::FastTransformation); }},
        {"jpeg quality 30", [](const QImage& i) { return ThroughJpeg(i, 30); }},
        {"scaled then jpeg", [](const QImage& i) { return ThroughJpeg(i.scaledToWidth(320, Qt::SmoothTransformation), 50); }},
        {"brighter", [](const QImage& i) { return ShiftedLevels(i, 1.0, 90); }},
        {"darker, low contrast", [](const QImage& i) { return ShiftedLevels(i, 0.4, 0); }},
        {"grayscale", [](const QImage& i) { return i.convertToFormat(QImage::Format_Grayscale8); }},
    };
    const QSize sizes[] = {{640, 480}, {1600, 1200}, {1280, 720}, {320, 240}};
    // The numbers reach both ends of the 16-bit range and the byte boundary at 255/256.
    const int numbers[] = {0, 1, 2, 255, 256, 21845, 43690, 65535};
    for (const QSize& size : sizes) {
        for (int number : numbers) {
            const QImage picture = StampedPicture(size.width(), size.height(), number);
            for (const Transform& t : transforms) {
                SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height() << " #" << number << " "
                                                << t.name);
                // That makes 4 sizes × 8 numbers × 9 transforms, or 288 decodes, and each must
                // return the exact number stamped.
                EXPECT_EQ(DecodeFrameStamp(t.apply(picture)), number);
            }
        }
    }
}

TEST(FrameStamp, PicturesWithoutAValidStampGiveMinusOne)
{
    QImage flat(640, 480, QImage::Format_RGB32);
    flat.fill(QColor(128, 128, 128));
    EXPECT_EQ(DecodeFrameStamp(flat), -1);
    EXPECT_EQ(DecodeFrameStamp(QImage()), -1);
    // The 10x10 image is never filled; together with the flat grey and the null image, it must
    // decode to -1 rather than to a number.
    EXPECT_EQ(DecodeFrameStamp(QImage(10, 10, QImage::Format_RGB32)), -1);

    QImage noise(640, 480, QImage::Format_RGB32);
    auto* random = QRandomGenerator::global();
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, random->generate() | 0xFF000000u);
    EXPECT_EQ(DecodeFrameStamp(noise), -1);

    // Flipping any one cell breaks the start pattern or the parity.
    const QImage stamped = StampedPicture(640, 480, 12345);
    for (int cell = 0; cell < framestamp::kCells; ++cell) {
        SCOPED_TRACE(cell);
        QImage broken = stamped;
        QPainter painter(&broken);
        // The next cell's left edge serves as this cell's right edge, so `right - left` is the
        // cell's full width with no gap or overlap.
        const int left = framestamp::CellLeft(cell, 640), right = framestamp::CellLeft(cell + 1, 640);
        const bool light = framestamp::CellIsLight(cell, 12345);
        // A light cell is painted black and a dark one white, so exactly one cell is inverted
        // across the whole band height.
        painter.fillRect(left, 0, right - left, framestamp::BandHeight(480), light ? Qt::black : Qt::white);
        painter.end();
        EXPECT_EQ(DecodeFrameStamp(broken), -1);
    }
}

TEST(FrameStamp, RawPlaneStampMatchesThePictureStamp)
{
    // The camera draws into the luma plane of I420; a grey picture made from that plane
    // must decode to the same number, including numbers past 16 bits (they wrap).
    const int width = 352, height = 288;
    for (int number : {0, 7, 40000, 65536 + 9}) {
        SCOPED_TRACE(number);
        std::vector<uint8_t> luma(width * height, 100);
        // The stride equals the width because this plane has no row padding.
        framestamp::DrawPlane(luma.data(), width, width, height, number, 16, 235);
        // This `QImage` constructor wraps `luma` without copying it, and the vector outlives the
        // image within each loop pass.
        QImage image(luma.data(), width, height, width, QImage::Format_Grayscale8);
        // Only the low 16 bits survive, so 65536 + 9 must decode as 9.
        EXPECT_EQ(DecodeFrameStamp(image), number & 0xFFFF);
    }
    // Packed formats: every second byte of YUY2 is luma.
    std::vector<uint8_t> yuy2(width * 2 * height, 128);
    // The row stride is `width * 2` bytes, and the trailing 2 spaces the stamped bytes two apart,
    // matching the loop below, which reads byte `x * 2` of each row.
    framestamp::DrawPlane(yuy2.data(), width * 2, width, height, 321, 16, 235, 2);
    QImage gray(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            gray.scanLine(y)[x] = yuy2[y * width * 2 + x * 2];
    EXPECT_EQ(DecodeFrameStamp(gray), 321);
}
