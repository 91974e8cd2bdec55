#pragma once
// A doubly linked list threaded through links inside its elements, so that banks and partitions move between
// lists without allocating. The list never owns its elements.

#include <cstdint>

namespace Vorel {

template <class T>
struct ListLinks {
    T* prev = nullptr;
    T* next = nullptr;
};

template <class T, ListLinks<T> T::*L>
class IntrusiveList {
public:
    T* head() const { return head_; }
    T* tail() const { return tail_; }
    uint32_t count() const { return count_; }
    bool empty() const { return count_ == 0; }
    static T* next(const T* item) { return (item->*L).next; }
    static T* prev(const T* item) { return (item->*L).prev; }

    bool contains(const T* item) const {
        for (T* p = head_; p; p = next(p))
            if (p == item)
                return true;
        return false;
    }

    void pushBack(T* item) { insertAfter(tail_, item); }
    void pushFront(T* item) { insertAfter(nullptr, item); }

    // Inserts after pos, or at the head when pos is null.
    void insertAfter(T* pos, T* item) {
        ListLinks<T>& links = item->*L;
        links.prev = pos;
        links.next = pos ? (pos->*L).next : head_;
        if (links.next)
            (links.next->*L).prev = item;
        else
            tail_ = item;
        if (pos)
            (pos->*L).next = item;
        else
            head_ = item;
        ++count_;
    }

    // Inserts before pos, or at the tail when pos is null.
    void insertBefore(T* pos, T* item) { insertAfter(pos ? prev(pos) : tail_, item); }

    // Unlinks the item; false (and nothing changes) when it is not in this list.
    bool remove(T* item) {
        if (!item || !contains(item))
            return false;
        ListLinks<T>& links = item->*L;
        if (links.prev)
            (links.prev->*L).next = links.next;
        else
            head_ = links.next;
        if (links.next)
            (links.next->*L).prev = links.prev;
        else
            tail_ = links.prev;
        links.prev = links.next = nullptr;
        --count_;
        return true;
    }

    T* popFront() {
        T* item = head_;
        if (item)
            remove(item);
        return item;
    }

    // Forgets every element (their links are reset).
    void clear() {
        while (head_)
            popFront();
    }

private:
    T* head_ = nullptr;
    T* tail_ = nullptr;
    uint32_t count_ = 0;
};

} // namespace Vorel
