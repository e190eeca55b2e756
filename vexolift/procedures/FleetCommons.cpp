// What the cameras of a fleet upgraded side by side share, and the surroundings of each.
#include "procedures/FleetCommons.h"


#include <set>
#include <string>

FleetCommons::FleetCommons(std::function<DiscoveryPass()> collect)
    : collect_(std::move(collect)), latest_(std::make_shared<const DiscoveryPass>(collect_())) {
    started_ = completed_ = 1;
}

std::shared_ptr<const DiscoveryPass> FleetCommons::latestPass() {
    std::lock_guard<std::mutex> lock(mutex_);
    return latest_;
}

std::shared_ptr<const DiscoveryPass> FleetCommons::freshPass() {
    std::unique_lock<std::mutex> lock(mutex_);
    // A pass already running may have missed what we wait for: only one that starts from now on counts.
    const uint64_t wanted = started_ + 1;
    ++passWaiters_;
    while (completed_ < wanted) {
        if (!running_ && openSessions_ == 0) {
            running_ = true;
            ++started_;
            lock.unlock();
            std::shared_ptr<const DiscoveryPass> pass;
            try {
                pass = std::make_shared<const DiscoveryPass>(collect_());
            } catch (...) {
                // The others must not wait for a pass that will never end.
                lock.lock();
                running_ = false;
                --started_;
                --passWaiters_;
                changed_.notify_all();
                throw;
            }
            lock.lock();
            latest_ = std::move(pass);
            running_ = false;
            ++completed_;
            changed_.notify_all();
        } else {
            changed_.wait(lock);
        }
    }
    --passWaiters_;
    changed_.notify_all();
    return latest_;
}

void FleetCommons::sessionOpening(size_t camera) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (sessionsOf_[camera] == 0) changed_.wait(lock, [this] { return !running_ && passWaiters_ == 0; });
    ++sessionsOf_[camera];
    ++openSessions_;
}

void FleetCommons::sessionEnded(size_t camera) {
    std::lock_guard<std::mutex> lock(mutex_);
    --sessionsOf_[camera];
    --openSessions_;
    changed_.notify_all();
}

TurnHold FleetCommons::takeTurn(TurnKind kind, size_t camera) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto holder = turns_.find(kind);
    if (holder != turns_.end() && holder->second == camera) return nullptr;
    changed_.wait(lock, [this, kind] { return turns_.count(kind) == 0; });
    turns_[kind] = camera;
    return TurnHold(new char(0), [this, kind](void* token) {
        delete static_cast<char*>(token);
        release(kind);
    });
}

void FleetCommons::release(TurnKind kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    turns_.erase(kind);
    changed_.notify_all();
}

std::optional<size_t> FleetCommons::eraseWindowHolder() {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto holder = turns_.find(TurnKind::EraseWindow);
    if (holder == turns_.end()) return std::nullopt;
    return holder->second;
}

// ---------------------------------------------------------------------------------------------
// One camera's surroundings

// A session of the fleet's camera: it counts as open for the fleet until it ends, here or before a
// discovery of its camera.
class FleetMemberSurroundings::Session final : public CameraSession {
public:
    Session(std::unique_ptr<CameraSession> inner, FleetMemberSurroundings& owner) : inner_(std::move(inner)), owner_(owner) {
        owner_.sessions_.insert(this);
    }
    ~Session() override {
        end();
        owner_.sessions_.erase(this);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void end() {
        if (!inner_) return;
        inner_.reset();
        owner_.commons_.sessionEnded(owner_.camera_);
    }

    int readRegister(uint32_t address, uint32_t& value) override {
        return inner_ ? inner_->readRegister(address, value) : CameraResult::SessionEnded;
    }
    int writeRegister(uint32_t address, uint32_t value) override {
        return inner_ ? inner_->writeRegister(address, value) : CameraResult::SessionEnded;
    }
    int readMemory(uint32_t address, std::span<uint8_t> destination) override {
        return inner_ ? inner_->readMemory(address, destination) : CameraResult::SessionEnded;
    }
    int writeMemory(uint32_t address, std::span<const uint8_t> source) override {
        return inner_ ? inner_->writeMemory(address, source) : CameraResult::SessionEnded;
    }
    std::string firmwareName() override { return inner_ ? inner_->firmwareName() : ""; }
    int readDescriptorFile(DescriptorFile& file) override {
        if (!inner_) {
            file = {};
            return CameraResult::SessionEnded;
        }
        return inner_->readDescriptorFile(file);
    }
    int writeDescriptorFile(const std::string& path, const std::string& announcedName) override {
        return inner_ ? inner_->writeDescriptorFile(path, announcedName) : CameraResult::SessionEnded;
    }

private:
    std::unique_ptr<CameraSession> inner_;
    FleetMemberSurroundings& owner_;
};

FleetMemberSurroundings::FleetMemberSurroundings(FleetCommons& commons, size_t camera, Surroundings& inner,
                                                 CameraContainer& list)
    : commons_(commons), camera_(camera), inner_(inner), list_(list) {}

FleetMemberSurroundings::~FleetMemberSurroundings() { endSessions(); }

void FleetMemberSurroundings::endSessions() {
    // Copied first: ending a session does not take it out of the set, but its destruction does.
    for (Session* session : std::set<Session*>(sessions_)) session->end();
}

void FleetMemberSurroundings::takeLatestPass() { list_.take(*commons_.latestPass()); }

void FleetMemberSurroundings::discover() {
    // A pass may destroy our camera's object, and none runs while a session of the fleet is open.
    endSessions();
    list_.take(*commons_.freshPass());
}

OpenedSession FleetMemberSurroundings::open(Camera* camera) {
    commons_.sessionOpening(camera_);
    OpenedSession opened;
    try {
        opened = inner_.open(camera);
    } catch (...) {
        commons_.sessionEnded(camera_);
        throw;
    }
    if (!opened) {
        commons_.sessionEnded(camera_);
        return opened;
    }
    opened.session = std::make_unique<Session>(std::move(opened.session), *this);
    return opened;
}

TurnHold FleetMemberSurroundings::takeTurn(TurnKind kind) {
    if (kind != TurnKind::EraseWindow) return commons_.takeTurn(kind, camera_);
    if (!eraseWindow_) eraseWindow_ = commons_.takeTurn(kind, camera_);
    return nullptr;
}

int FleetMemberSurroundings::programImage(ImageLoader loader, uint32_t address, const std::string& path) {
    if (loader == ImageLoader::Pof) {
        // A stored ".pof" erases the camera at any power loss until its identity is written back, and two
        // erased cameras cannot be told apart: one camera at a time from here to the end of its upgrade.
        pofStarted_ = true;
        takeTurn(TurnKind::EraseWindow);
    } else if (eraseWindow_ && !pofStarted_) {
        // The restart before this image has shown the camera as itself, in the discovery that found it: no
        // erasing image was waiting in it, and none is stored until its ".pof".
        const Camera* camera = firstCameraWhere(list_.cameras, [address](Camera* c) { return c->getCurrentIPAddress() == address; });
        if (camera != nullptr && !camera->showsPlaceholderMAC()) eraseWindow_.reset();
    }
    return inner_.programImage(loader, address, path);
}
