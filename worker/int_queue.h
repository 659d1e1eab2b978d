// IntQueue: a first-in first-out queue of pointer-sized values, held in a
// record list of a private memory store (its own configuration, pages of
// 4096 bytes). A manager parks there the work it took from its thread
// message queue but cannot serve yet. Only its owning thread uses a queue.
//
// Record (no prefix), one per value:
//
//   OFFSET  SIZE  FIELD
//   0       4     value, low 32 bits (little-endian)
//   4       4     value, high 32 bits
//
// The queue never interprets or frees what the values point to; the owner
// frees a record after taking it out.
#pragma once

#include <cstdint>
#include <memory>

namespace worker {

struct IntQueue;

// A new empty queue, or nullptr when its store cannot be made (the owning
// thread then reports a start failure).
IntQueue* IntQueueCreate();
// Closes the list and the store and frees the configuration and the handle;
// nothing for null.
void IntQueueDestroy(IntQueue* queue);

// Appends value behind the last record: 0, or -1 when the list cannot grow.
int IntQueuePut(IntQueue* queue, std::uintptr_t value);
// Takes the first value into *value and deletes its record: 0; -1 (and
// *value untouched) when the queue is empty.
int IntQueueGet(IntQueue* queue, std::uintptr_t* value);
// Values waiting.
std::uint32_t IntQueueCount(const IntQueue* queue);
// Pages the list holds now (0 once the queue is empty).
std::uint32_t IntQueuePages(const IntQueue* queue);

struct IntQueueDeleter {
    void operator()(IntQueue* queue) const { IntQueueDestroy(queue); }
};
using IntQueuePtr = std::unique_ptr<IntQueue, IntQueueDeleter>;

}  // namespace worker
