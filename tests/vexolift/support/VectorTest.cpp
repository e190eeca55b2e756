// VectorTemplate and VectorObject: growth, move, remove, ownership.
#include "support/Vectortemplate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An element that counts its destructions.
struct Item {
    Item(char name, int* destroyed) : name(name), destroyed(destroyed) {}
    // Every destruction raises the shared counter, so a test sees how many elements the vector
    // deleted.
    ~Item() { ++*destroyed; }
    char name;
    int* destroyed;
};

// The vector takes the items through append; made keeps the same pointers to check identity and
// order.
struct Fixture {
    int destroyed = 0;
    VectorTemplate<Item>* vector = new VectorTemplate<Item>;
    std::vector<Item*> made;

    explicit Fixture(const std::string& names) {
        for (char c : names) {
            made.push_back(new Item(c, &destroyed));
            vector->append(made.back());
        }
    }
    // Deleting the vector destroys the items it holds, so made must not delete them again.
    ~Fixture() { delete vector; }
    std::string names() const {
        std::string s;
        for (int i = 0; i < vector->size(); ++i) s += vector->at(i)->name;
        return s;
    }
};

TEST(Vector, StartsEmptyWithSixteenSlots) {
    VectorTemplate<Item> vector;
    EXPECT_EQ(vector.size(), 0);
    EXPECT_EQ(vector.getCapacity(), 16);
}

TEST(Vector, DoublesWhenFullAndKeepsTheOrder) {
    Fixture f(std::string(16, 'a'));
    EXPECT_EQ(f.vector->getCapacity(), 16);
    // The 17th append doubles the capacity from 16 to 32; the 33rd doubles it again to 64.
    f.made.push_back(new Item('q', &f.destroyed));
    f.vector->append(f.made.back());
    EXPECT_EQ(f.vector->getCapacity(), 32);
    for (int i = 17; i < 33; ++i) {
        f.made.push_back(new Item('r', &f.destroyed));
        f.vector->append(f.made.back());
    }
    EXPECT_EQ(f.vector->size(), 33);
    EXPECT_EQ(f.vector->getCapacity(), 64);
    // The same pointers in the same order: growing moves pointers, not items.
    for (int i = 0; i < 33; ++i) EXPECT_EQ(f.vector->at(i), f.made[static_cast<size_t>(i)]);
}

struct MoveCase {
    int from;
    int to;
    const char* expected;
};

// move takes the element out at from and inserts it at to, shifting those between: "abcde" with 3
// to 1 gives "adbce"; no element is destroyed.
TEST(Vector, MoveShiftsTheElementsBetween) {
    const std::vector<MoveCase> cases = {
        {3, 1, "adbce"}, {1, 3, "acdbe"}, {2, 2, "abcde"}, {0, 4, "bcdea"}, {4, 0, "eabcd"},
    };
    for (const auto& c : cases) {
        Fixture f("abcde");
        f.vector->move(c.from, c.to);
        EXPECT_EQ(f.names(), c.expected) << c.from << "->" << c.to;
        EXPECT_EQ(f.destroyed, 0);
    }
}

struct RemoveCase {
    int index;
    const char* expected;
    char destroyedName;
};

TEST(Vector, RemoveDestroysTheElementAndClosesTheGap) {
    const std::vector<RemoveCase> cases = {{0, "bc", 'a'}, {1, "ac", 'b'}, {2, "ab", 'c'}};
    for (const auto& c : cases) {
        Fixture f("abc");
        int destroyedBefore = f.destroyed;
        // remove destroys exactly one element, the one at index, and shifts the rest down.
        f.vector->remove(c.index);
        EXPECT_EQ(f.names(), c.expected);
        EXPECT_EQ(f.destroyed, destroyedBefore + 1);
        EXPECT_EQ(f.vector->size(), 2);
    }
}

// Null entries can be appended and are skipped on destruction: three slots, two destructions.
TEST(Vector, DestructionDestroysOnlyNonNullElements) {
    int destroyed = 0;
    {
        VectorTemplate<Item> vector;
        vector.append(new Item('a', &destroyed));
        vector.append(nullptr);
        vector.append(new Item('b', &destroyed));
        EXPECT_EQ(vector.size(), 3);
        EXPECT_EQ(vector.at(1), nullptr);
    }
    EXPECT_EQ(destroyed, 2);
}

TEST(Vector, RemovingANullElement) {
    int destroyed = 0;
    VectorTemplate<Item> vector;
    vector.append(nullptr);
    vector.append(new Item('a', &destroyed));
    // Removing a null entry destroys nothing and still shifts the rest down.
    vector.remove(0);
    EXPECT_EQ(vector.size(), 1);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(vector.at(0)->name, 'a');
}

TEST(VectorObject, NewObjectIsMarked) {
    // A new VectorObject starts marked; mark and unmark set the state either way.
    VectorObject object;
    EXPECT_TRUE(object.isMarked());
    object.unmark();
    EXPECT_FALSE(object.isMarked());
    object.mark();
    EXPECT_TRUE(object.isMarked());
}

}  // namespace
