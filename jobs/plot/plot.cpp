#include "jobs/plot/plot.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>

#include "jobs/charts/chart_draw.h"
#include "jobs/core/jobs_state.h"
#include "platform/canvas/canvas.h"
#include "runtime/core/packed_name.h"
#include "runtime/core/runtime_state.h"
#include "runtime/core/symbol_record.h"
#include "runtime/hooks/interface_hooks.h"
#include "runtime/segments/segment_slots.h"
#include "runtime/startup/pak_plot.h"
#include "runtime/vars/var_disk.h"
#include "runtime/vars/var_storage.h"

namespace plot {
namespace {

constexpr const char* kChartScreen = "scrnvornatechart";
constexpr int kMostSeries = 64;
constexpr int kChartFace = 4;  // the fixed-pitch face: labels line up in cells
constexpr int kChartFontHeight = 12;

// The element (from 0) that place i (from 0) of the series reads, or -1
// past its end: a set's members in the order of its member list, as the
// program chose and sorted them; without a list, or for a plain range,
// every element. A member outside the set reads as -2, passed over.
class Elements {
  public:
    Elements(std::uint32_t s, int dims) {
        if (dims == 0) {
            size_ = 1;
            return;
        }
        const std::int32_t entry = VarDimension(s, 0);
        size_ = DimensionElements(entry);
        const std::int32_t list = entry > 0 ? SetMemberList(static_cast<std::uint32_t>(entry)) : 0;
        if (list > 0) {
            members_ = static_cast<std::uint32_t>(list);
            // Members are distinct: no more than the set's elements.
            count_ =
                static_cast<std::int32_t>(std::clamp<std::int64_t>(SymWord(members_, 0), 0, size_));
        }
    }
    // Negative for a dimension whose size is damaged.
    std::int64_t size() const { return size_; }
    std::int64_t At(std::int64_t i) const {
        if (members_ == 0) return i < size_ ? i : -1;
        if (i >= count_) return -1;
        const std::int32_t e = SymWord(members_, static_cast<int>(i + 1));
        return e >= 1 && e <= size_ ? e - 1 : -2;
    }

  private:
    std::int64_t size_ = 0;
    std::uint32_t members_ = 0;
    std::int32_t count_ = 0;
};

// The values of one variable; false when it cannot be a series.
bool ReadSeries(std::uint32_t word, ChartSeries* series) {
    Runtime& rt = Rt();
    const std::uint32_t s = word >= 10 ? VarResolve(word) : 0;
    if (s == 0) return false;
    const std::int32_t type = VarTypeCode(s);
    const int dims = VarDims(s);
    if (type > 0 || dims < 0 || dims > 1) return false;
    const Elements elements(s, dims);
    if (elements.size() < 0) return false;
    char name[kPackedNameTextMax + 1] = {};
    DecodePackedName(name, static_cast<std::uint32_t>(SymName(s)));
    series->name = name;
    const std::int64_t words = ValueWords(type);
    for (std::int64_t place = 0;; ++place) {
        const std::int64_t i = elements.At(place);
        if (i == -1) break;
        if (i < 0) continue;
        if (VarReadElement(s, i * words, type) < 0) return false;
        const std::int32_t raw = rt.accum_area[0];
        double v = raw;
        if (type == 0)
            v = (raw >= 1 && raw <= 4) ? 0.0
                                       : std::bit_cast<float>(raw);  // missing values plot as 0
        else if (type == -3)
            v = raw / 100.0;
        series->values.push_back(v);
    }
    return true;
}

}  // namespace
}  // namespace plot

void JobChartSetup(int) {
    Runtime& rt = Rt();
    PlotState& p = Js().plot;
    p = PlotState();
    const auto at = static_cast<std::uint32_t>(Js().statement_start);
    p.spec.kind = CodeWord(at + 1);
    const std::int32_t n = CodeWord(at + 2);
    rt.statement_pointer = static_cast<std::int32_t>(at + 2 + std::max(n, 0));
    if (rt.error != 0) return;
    // The program's plot definition and the device it names.
    const LangDescription* description = LangLoaded();
    PlotDefinition definition;
    const PlotRead read = description != nullptr ? LangPlotDefinition(*description, &definition)
                                                 : PlotRead::kNoDefinition;
    if (read == PlotRead::kNoDefinition) return RtSetError(kErrNoPlotDefinition);
    if (read == PlotRead::kNoDevice) return RtSetError(kErrNoPlotDevice);
    std::copy(std::begin(definition.dashes), std::end(definition.dashes),
              std::begin(p.spec.dashes));
    const PlotDevice& device = definition.devices.front();
    p.spec.output_mode = device.output_mode;
    if (n < 1 || n > plot::kMostSeries) return RtSetError(kErrPlotData);
    for (std::int32_t i = 0; i < n; ++i) {
        ChartSeries s;
        if (!plot::ReadSeries(static_cast<std::uint32_t>(CodeWord(at + 3 + i)), &s))
            return RtSetError(kErrPlotData);
        p.spec.series.push_back(std::move(s));
    }
    if (p.spec.series.size() == 1) p.spec.headers.push_back(p.spec.series.front().name);
    const std::uint32_t screen = SegFindName(kSelScreens, plot::kChartScreen);
    if (screen == 0) {
        rt.error = 0;  // no chart screen: nothing is drawn
        return;
    }
    void* object =
        InterfaceCalls.ScrOpen(screen, InterfaceCalls.ScrCurrentObject(), &p.width, &p.height);
    if (object == nullptr) {
        rt.error = 0;
        return;
    }
    p.screen = object;
    p.slot = InterfaceCalls.ScrClientArea(object, &p.x, &p.y);
    p.spec.column_map = ChartCellMap(device.columns, p.width);
    p.spec.row_map = ChartCellMap(device.rows, p.height);
}

void JobChartDraw(int) {
    PlotState& p = Js().plot;
    if (p.slot < 0 || p.width < 1 || p.height < 1) return;
    // Drawn off the window and put on it whole, at the client area's origin.
    CnvBeginDraw(p.slot);
    const int bitmap = CnvNewBitmap(p.width, p.height);
    if (bitmap >= 0) {
        CnvBeginBitmapTarget(bitmap);
        CnvSelectFont(plot::kChartFace, plot::kChartFontHeight, 0, 0);
        ChartDraw(p.spec, p.width, p.height);
        CnvEndBitmapTarget(bitmap);
    }
    CnvEndDraw();
    if (bitmap < 0) return;
    CnvBeginDraw(p.slot);
    CnvPutBitmap(bitmap, p.x, p.y);
    CnvEndDraw();
    // Kept on the screen, the chart outlives the repaints of its window.
    if (InterfaceCalls.ScrKeepPicture(p.screen, bitmap, p.x, p.y) != 0) CnvFreeBitmap(bitmap);
}
