/*
 * Keeps each value as an 8-byte record in an in-memory list, appending at the end and taking from
 * the front, so values leave in the order they came. Put splits a value into two halves and Get
 * joins them again. No lock is taken here.
 */
#include "worker/int_queue.h"

#include "foundation/storage/ifs_store.h"
#include "foundation/storage/rec_list.h"
#include "host/base/byte_order.h"

namespace worker {

struct IntQueue {
    RecList* list = nullptr;  // in a memory store with a configuration of its own
};

namespace {
constexpr int kRecordBytes = 8;
}  // namespace

IntQueue* IntQueueCreate() {
    RecList* list = RecListCreateInMemory(0);
    if (list == nullptr) return nullptr;
    return new IntQueue{list};
}

void IntQueueDestroy(IntQueue* queue) {
    if (queue == nullptr) return;
    RecListFreeInMemory(queue->list);
    delete queue;
}

int IntQueuePut(IntQueue* queue, std::uintptr_t value) {
    std::uint8_t record[kRecordBytes];
    // Widened first, because shifting a 32-bit uintptr_t by 32 would be undefined. The value
    // 0x500000002 is stored as 2, then 5.
    const auto wide = static_cast<std::uint64_t>(value);
    le::Put32(record, static_cast<std::uint32_t>(wide));
    le::Put32(record + 4, static_cast<std::uint32_t>(wide >> 32));
    return RecListAppend(queue->list, record, kRecordBytes, nullptr) == 0 ? 0 : -1;
}

int IntQueueGet(IntQueue* queue, std::uintptr_t* value) {
    RecList* list = queue->list;
    if (RecListCount(list) == 0 || RecListRewind(list) != 0) return -1;
    int length = 0;
    const std::uint8_t* data = RecListGet(list, &length, nullptr, 0);
    if (data == nullptr || length != kRecordBytes) return -1;
    const std::uint64_t wide =
        le::Get32(data) | (static_cast<std::uint64_t>(le::Get32(data + 4)) << 32);
    // Deleted before *value is set, so a failed delete returns -1 with *value untouched.
    if (RecListDelete(list) != 0) return -1;
    *value = static_cast<std::uintptr_t>(wide);
    return 0;
}

std::uint32_t IntQueueCount(const IntQueue* queue) {
    return RecListCount(queue->list);
}

std::uint32_t IntQueuePages(const IntQueue* queue) {
    const RecList* list = queue->list;
    // Bounds the walk, so that page links forming a loop cannot keep it running.
    const std::uint32_t limit = IfsChainStepLimit(list->store);
    std::uint32_t pages = 0;
    for (std::uint32_t e = list->first; e != 0 && pages < limit; ++pages) {
        IfsDirPage page;
        if (!IfsReadDirPage(list->store, e, &page)) break;
        e = page.next;
    }
    return pages;
}

}  // namespace worker
