// "-m": the full upgrade of every camera of a model, each exactly once, whatever the reboots do to the list.
#pragma once

#include "support/Stringcls.h"

#include <string>
#include <vector>

class Surroundings;

// A camera of the first discovery, as the fleet upgrade keeps it.
struct FleetMember {
    std::string model, mac, serial;
    bool erased = false;  // shows the placeholder MAC text: its interrupted upgrade is to be finished
};

// The cameras that "-m" upgrades, of the cameras seen (in list order): those whose model name is the wanted
// one in any case (every camera for an empty one), and those that lost their identity with a model name
// that begins with it (a new image may lengthen the name). Cameras that lost their identity come first: the
// others' upgrades refuse to start while one is on the network.
std::vector<size_t> fleetOrder(const std::vector<FleetMember>& seen, const std::string& wantedModel);

// "-m": prints "discovering MODEL", upgrades each camera of the model once, finding it again by its MAC text
// (a camera that lost its identity by that), prints "\n", and sums up on standard error, one line per camera
// in the order of the first discovery. True when there was a camera and every one was upgraded. Where the
// surroundings can, the cameras with their identity are upgraded side by side (FleetSchedule.h), as many at
// once as VEXOLIFT_PARALLEL allows, printing what a one-at-a-time run prints.
bool upgradeModel(Surroundings& around, const String::String& model, const String::String& firmwarePath);
