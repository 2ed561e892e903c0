// Input and sub-picture media types of any shape through the pins: a connection of "Video In"
// with one, of "SubPic In" with another, then more of them through both pins' checks and the
// changes a sample can carry; then the output types the filter derives from what it took, and
// the status text of every type. The filter has the real engines of the module folder.
#include <dshow/graph.h>

#include "FuzzTypes.h"
#include "HostileSource.h"
#include "filter/EncoderInputPin.h"
#include "filter/EncoderOutputPin.h"
#include "filter/SubPicInputPin.h"
#include "ui/FilterStatus.h"

namespace {

// A source proposing `type`, added to the graph and connected to `pin` (whether it takes the
// type or not).
void ConnectWith(IGraphBuilder* graph, const CMediaType& type, IPin* pin) {
    HRESULT hr = S_OK;
    HostileScript script;
    script.type = type;
    auto* source = new CHostileSource(&hr, script);
    source->AddRef();
    if (SUCCEEDED(hr) && SUCCEEDED(graph->AddFilter(source, L"source")))
        graph->ConnectDirect(source->OutputPin(), pin, &script.type);
    source->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    FuzzMachine machine(in);
    auto filter = NewEncodeFilter();
    IGraphBuilder* graph = nullptr;
    KV_FUZZ_CHECK(KvCreateFilterGraph(IID_IGraphBuilder, reinterpret_cast<void**>(&graph)) == S_OK);
    KV_FUZZ_CHECK(graph->AddFilter(filter.get(), L"encoder") == S_OK);

    std::vector<CMediaType> types;
    types.push_back(HostileVideoType(in));
    ConnectWith(graph, types.back(), filter->m_pInPin);
    types.push_back(HostileVideoType(in));
    ConnectWith(graph, types.back(), filter->m_pSubPicPin);

    for (int n = 0; !in.Empty() && n < 8; ++n) {
        const uint8_t op = in.Byte();
        types.push_back(HostileVideoType(in));
        const CMediaType& type = types.back();
        if (op & 1) {
            filter->m_pInPin->CheckMediaType(&type);
            CAutoLock lock(&filter->m_csReceive);
            filter->SetMediaType(PINDIR_INPUT, &type);  // as a sample carries it
        }
        if (op & 2) {
            if (SUCCEEDED(filter->m_pSubPicPin->CheckMediaType(&type))) filter->m_pSubPicPin->SetMediaType(&type);
        }
    }

    // What the output pin offers now must be a type it accepts itself.
    for (int position = 0; position < 64; ++position) {
        CMediaType offered;
        if (filter->m_pOutPin->GetMediaType(position, &offered) != S_OK) break;
        KV_FUZZ_CHECK(filter->m_pOutPin->CheckMediaType(&offered) == S_OK);
    }
    for (const CMediaType& type : types) FormatMediaTypeText(&type, FALSE);

    graph->Release();  // disconnects and releases every filter of the graph
    return 0;
}
