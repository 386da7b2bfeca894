// A first-in, first-out queue in one circular array that keeps its
// capacity: it grows (doubling) only when it is full and never gives memory
// back until it is destroyed. Queues that carry every block of a stream
// between threads use it, so that after the first blocks a push and a pop
// take no memory (a deque takes a node and gives one back every few dozen
// entries). A slot that an entry leaves is reset to T{}, so a queue holds no
// reference to what it no longer contains.
//
// Threads: not synchronised; the owner guards it.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

template <class T> class TRingQueue {
public:
    TRingQueue() = default;
    explicit TRingQueue(std::size_t ACapacity) { Reserve(ACapacity); }

    bool empty() const { return FCount == 0; }
    std::size_t size() const { return FCount; }
    std::size_t capacity() const { return FSlots.size(); }

    // AIndex from the front, below size().
    T& operator[](std::size_t AIndex) { return FSlots[Slot(AIndex)]; }
    const T& operator[](std::size_t AIndex) const { return FSlots[Slot(AIndex)]; }
    T& front() { return FSlots[FHead]; }
    T& back() { return FSlots[Slot(FCount - 1)]; }

    void push_back(T AValue) {
        if (FCount == FSlots.size())
            Grow();
        FSlots[Slot(FCount)] = std::move(AValue);
        ++FCount;
    }
    void push_front(T AValue) {
        if (FCount == FSlots.size())
            Grow();
        FHead = (FHead + FSlots.size() - 1) & Mask();
        FSlots[FHead] = std::move(AValue);
        ++FCount;
    }
    // The front entry, taken out of the queue (the queue must not be empty).
    T take_front() {
        T Value = std::exchange(FSlots[FHead], T{});
        FHead = (FHead + 1) & Mask();
        --FCount;
        return Value;
    }
    // The back entry, taken out of the queue (the queue must not be empty).
    T take_back() {
        --FCount;
        return std::exchange(FSlots[Slot(FCount)], T{});
    }
    void pop_front() { take_front(); }
    // Removes the entry at AIndex, keeping the order of the others.
    void erase(std::size_t AIndex) {
        for (std::size_t I = AIndex; I + 1 < FCount; ++I)
            (*this)[I] = std::move((*this)[I + 1]);
        take_back();
    }
    // Removes every entry for which APred holds, keeping the order of the
    // others; returns how many went.
    template <class P> std::size_t erase_if(P APred) {
        std::size_t Kept = 0;
        for (std::size_t I = 0; I < FCount; ++I)
            if (!APred((*this)[I])) {
                if (Kept != I)
                    (*this)[Kept] = std::move((*this)[I]);
                ++Kept;
            }
        const std::size_t Removed = FCount - Kept;
        while (FCount > Kept)
            take_back();
        return Removed;
    }
    void clear() {
        while (FCount > 0)
            take_back();
        FHead = 0;
    }
    // Room for ACapacity entries (rounded up to a power of two) without growing.
    void Reserve(std::size_t ACapacity) {
        while (FSlots.size() < ACapacity)
            Grow();
    }

private:
    std::size_t Mask() const { return FSlots.size() - 1; }
    std::size_t Slot(std::size_t AIndex) const { return (FHead + AIndex) & Mask(); }
    void Grow() {
        std::vector<T> Larger(FSlots.empty() ? 8 : FSlots.size() * 2);
        for (std::size_t I = 0; I < FCount; ++I)
            Larger[I] = std::move(FSlots[Slot(I)]);
        FSlots.swap(Larger);
        FHead = 0;
    }

    std::vector<T> FSlots; // size: a power of two (or 0)
    std::size_t FHead = 0; // slot of the front entry
    std::size_t FCount = 0;
};
