// The pointer vector template that owns its elements, and the mark used by discovery.
#pragma once

#include <cstdint>

// A growable array of pointers to heap objects of type T; the vector owns them.
template <typename T>
class VectorTemplate {
public:
    VectorTemplate() : capacity(16), ownsItems(true), count(0), items(new T*[16]) {}
    ~VectorTemplate() {
        if (ownsItems)
            for (int i = 0; i < count; ++i) delete items[i];
        delete[] items;
        items = nullptr;
        count = 0;
        capacity = 0;
    }
    VectorTemplate(const VectorTemplate&) = delete;
    VectorTemplate& operator=(const VectorTemplate&) = delete;

    int size() const { return count; }
    // No bounds check: the caller keeps 0 <= index < size().
    T* at(int index) const { return items[index]; }
    int getCapacity() const { return capacity; }

    // The vector owns the object from now on; a null pointer is stored as well.
    void append(T* item) {
        if (count == capacity) {
            int grown = capacity * 2;
            T** fresh = new T*[static_cast<unsigned>(grown)];
            for (int i = 0; i < count; ++i) fresh[i] = items[i];
            delete[] items;
            items = fresh;
            capacity = grown;
        }
        items[count++] = item;
    }

    // Moves the element at from to to; those between shift one place towards from.
    void move(int from, int to) {
        T* moving = items[from];
        if (from < to) {
            for (int i = from; i < to; ++i) items[i] = items[i + 1];
        } else {
            for (int i = from; i > to; --i) items[i] = items[i - 1];
        }
        items[to] = moving;
    }

    // Takes the element out of the list and destroys it, whatever ownsItems says.
    void remove(int index) {
        move(index, count - 1);
        delete items[count - 1];
        --count;
    }

private:
    int32_t capacity;
    bool ownsItems;
    int32_t count;
    T** items;
};

// Base of the elements that take part in a mark-and-sweep update of a list.
class VectorObject {
public:
    void mark() { marked = true; }
    void unmark() { marked = false; }
    bool isMarked() const { return marked; }

private:
    bool marked = true;
};
