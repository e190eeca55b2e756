// The descriptor file check: the length a camera announces for its descriptor file against what it holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

class Camera;
class Surroundings;

// "-v": shows where the camera says its descriptor file lies and corrects the announced length when
// the text ends earlier. Prints its result message and returns its result code. locationUnread, when
// given, tells whether the camera's First URL could not be read at all: the check then finds nothing
// to correct and says "done", but it did not do its work.
int checkDescriptorFile(Surroundings& around, Camera* camera, bool* locationUnread = nullptr);

// The bytes of the file before its first zero byte, looking at no more than the announced length.
int measuredDescriptorLength(std::span<const uint8_t> content, int announcedLength);
