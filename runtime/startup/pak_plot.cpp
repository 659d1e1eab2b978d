/*
 * Carries the plot definition from text to image and back. PakPlotLine collects the lines of both
 * sections in a PlotDefinition, PakPutPlot writes that as a fixed head followed by a chain of
 * device records, and LangPlotDefinition reads the head from a loaded image and walks the chain to
 * the device it names. Writer and reader share the layout constants and the field positions in a
 * record, so a change to one has to be made in the other.
 */
#include "runtime/startup/pak_plot.h"

#include <cstdlib>
#include <sstream>

#include "host/base/byte_order.h"

namespace {
namespace pakplot {

// The device byte and seven masks of two bytes come before it: 1 + 14 = 15.
constexpr std::size_t kDevicesLink = 15;
constexpr std::size_t kRecordHeadBytes = 9;  // link, number, mode, columns, rows, name length
constexpr std::size_t kMaxName = 255;
constexpr int kMaxCells = 65535;

bool Fail(std::string* why, const std::string& text) {
    *why = text;
    return false;
}

// Six characters at most keep strtol from overflowing, and the test on `end` refuses trailing
// characters. In base 16 a mask may carry a prefix: "0xFFFF" just fits.
bool Number(const std::string& s, int low, int high, int* v, int base = 10) {
    if (s.empty() || s.size() > 6) return false;
    char* end = nullptr;
    const long n = std::strtol(s.c_str(), &end, base);
    if (*end != '\0' || n < low || n > high) return false;
    *v = static_cast<int>(n);
    return true;
}

}  // namespace pakplot
}  // namespace

// Any section name other than "plot definition" is taken to mean a device line.
bool PakPlotLine(const std::string& section, const std::string& line, PlotDefinition* plot,
                 std::string* why) {
    using namespace pakplot;
    std::istringstream in(line);
    std::string key;
    in >> key;
    if (section == "plot definition") {
        if (key == "device") {
            std::string n, rest;
            if (!(in >> n) || !Number(n, 1, 255, &plot->device) || (in >> rest))
                return Fail(why, "the plot definition's device is: device N, N 1-255");
            return true;
        }
        if (key == "dashes") {
            // Masks are stored as they are read, M2 in dashes[0], so a line that fails midway has
            // already changed the earlier ones.
            for (std::uint16_t& mask : plot->dashes) {
                std::string m;
                int v = 0;
                if (!(in >> m) || !Number(m, 0, 0xFFFF, &v, 16))
                    return Fail(why, "dashes are seven hexadecimal masks of 16 bits");
                mask = static_cast<std::uint16_t>(v);
            }
            std::string rest;
            if (in >> rest) return Fail(why, "dashes are seven hexadecimal masks of 16 bits");
            return true;
        }
        return Fail(why, "a plot definition line is device N or dashes M2 .. M8");
    }
    PlotDevice d;
    std::string mode, columns, rows;
    // `key`, the line's first word, is the device number here. The name ends at the first white
    // space.
    if (!Number(key, 1, 255, &d.number) || !(in >> mode >> columns >> rows >> d.name) ||
        !Number(mode, 0, 255, &d.output_mode) || !Number(columns, 1, kMaxCells, &d.columns) ||
        !Number(rows, 1, kMaxCells, &d.rows) || d.name.size() > kMaxName)
        return Fail(why, "a plot device is: number (1-255) mode columns rows (1-65535) name");
    // The reader stops at the first record with the wanted number, so a second one would never be
    // reached.
    for (const PlotDevice& e : plot->devices)
        if (e.number == d.number)
            return Fail(why, "plot device " + std::to_string(d.number) + " is given twice");
    plot->devices.push_back(std::move(d));
    return true;
}

bool PakPutPlot(const PlotDefinition& plot, std::vector<std::uint8_t>* img, std::size_t* at,
                std::string* why) {
    using namespace pakplot;
    *at = 0;
    if (plot.device == 0) return true;
    const std::size_t start = img->size();
    if (start > 32767)
        return Fail(why, "the plot definition lies beyond the reach of the image's offsets");
    // The zero fill also sets the link to the first record, which then means an empty chain if no
    // device follows.
    img->resize(start + kPlotDefinitionBytes, 0);
    (*img)[start] = static_cast<std::uint8_t>(plot.device);
    for (int i = 0; i < kPlotDashPens; ++i)
        le::Put16(&(*img)[start + 1 + 2 * static_cast<std::size_t>(i)], plot.dashes[i]);
    // `link` is the place of the two bytes that will name the next record: first in the head, then
    // in the record just written. The first record is at 255 from the start; with a three-letter
    // name it takes 12 bytes, so the next is at 267.
    std::size_t link = start + kDevicesLink;
    for (const PlotDevice& d : plot.devices) {
        const std::size_t record = img->size() - start;
        if (record > 0xFFFF) return Fail(why, "the plot devices pass 64 KiB");
        le::Put16(&(*img)[link], static_cast<std::uint16_t>(record));
        link = img->size();
        img->resize(img->size() + kRecordHeadBytes, 0);
        // This pointer holds until the name is inserted, which may move the image; that is why
        // `link` is an index.
        std::uint8_t* r = &(*img)[link];
        r[2] = static_cast<std::uint8_t>(d.number);
        r[3] = static_cast<std::uint8_t>(d.output_mode);
        le::Put16(r + 4, static_cast<std::uint16_t>(d.columns));
        le::Put16(r + 6, static_cast<std::uint16_t>(d.rows));
        r[8] = static_cast<std::uint8_t>(d.name.size());
        img->insert(img->end(), d.name.begin(), d.name.end());
    }
    *at = start;
    return true;
}

PlotRead LangPlotDefinition(const LangDescription& d, PlotDefinition* out) {
    using namespace pakplot;
    *out = PlotDefinition();
    const std::size_t size = d.image.size();
    // The word table must lie inside the image before Word may read from it.
    const std::int32_t word = size >= 2 * kLangWords ? d.Word(kLwPlotDefinition) : 0;
    if (word <= 0 || static_cast<std::size_t>(word) + kPlotDefinitionBytes > size)
        return PlotRead::kNoDefinition;
    const auto start = static_cast<std::size_t>(word);
    const std::uint8_t* table = &d.image[start];
    for (int i = 0; i < kPlotDashPens; ++i)
        out->dashes[i] = le::Get16(table + 1 + 2 * i);
    const int device = table[0];
    // Each link leads forward, so that a damaged chain cannot turn back.
    std::size_t previous = 0;
    // A link of 0, the mark of the last record, also ends the loop.
    for (std::size_t link = le::Get16(table + kDevicesLink); link > previous;) {
        // The head is checked first because the name length needed for the second check is in it.
        // Either break ends in kNoDevice.
        if (start + link + kRecordHeadBytes > size) break;
        const std::uint8_t* r = table + link;
        if (start + link + kRecordHeadBytes + r[8] > size) break;
        if (r[2] == device) {
            out->device = device;
            out->devices.push_back({device, r[3], le::Get16(r + 4), le::Get16(r + 6),
                                    std::string(reinterpret_cast<const char*>(r + 9), r[8])});
            return PlotRead::kOk;
        }
        previous = link;
        link = le::Get16(r);
    }
    // The dashes and the device number stay filled in here, while out->devices is empty.
    out->device = device;
    return PlotRead::kNoDevice;
}
