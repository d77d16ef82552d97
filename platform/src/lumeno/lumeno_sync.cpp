/*
 * Mirrors environment changes to the environment's Lumeno client, but only when that client has
 * auto_sync set, and catches every exception so callers are never interrupted. Obstacle and
 * joint-position events carry their environment and go straight to its client. End-effector and
 * item changes carry only the arm, so mirror_arms must first record in the process-wide registry
 * which environments hold each arm; arm_changed then finds their clients through clients_of. The
 * registry holds weak pointers, so it never keeps an environment alive. Expired entries for an id
 * are dropped whenever that id is looked up or registered, always under registry_mutex.
 */
#include "kestro/lumeno/lumeno_sync.hpp"

#include <algorithm>
#include <exception>
#include <mutex>
#include <string>
#include <unordered_map>

#include "kestro/core/log.hpp"
#include "kestro/environment/environment.hpp"
#include "kestro/lumeno/lumeno.hpp"
#include "kestro/robots/robot.hpp"

namespace kestro::lumeno_sync {

namespace {

// The environments each arm (by its never reused id) belongs to, for the environments whose
// arms mirror.
std::mutex registry_mutex;
std::unordered_multimap<std::size_t, std::weak_ptr<Environment>> registry;

// A null result tells every caller to send nothing. Holding a copy of the shared_ptr keeps the
// client alive while the send runs.
std::shared_ptr<Lumeno> syncing_client(const Environment& environment) {
    std::shared_ptr<Lumeno> client = environment.lumeno;
    if (client && client->auto_sync) return client;
    return nullptr;
}

template <typename Send>
void send_safely(const char* what, Send&& send) noexcept {
    try {
        send();
    } catch (const std::exception& error) {
        // Building the message or logging may throw too, so this is wrapped again.
        try {
            log_warning("lumeno", std::string("Could not mirror ") + what + " to Lumeno Live: " + error.what());
        } catch (...) {}
    } catch (...) {}
}

// The distinct syncing clients of the environments that hold the arm.
std::vector<std::shared_ptr<Lumeno>> clients_of(const RobotArm& arm) {
    // Live environments are gathered under the lock and their clients only afterwards, so
    // syncing_client runs without registry_mutex held.
    std::vector<std::shared_ptr<Environment>> environments;
    {
        std::lock_guard lock(registry_mutex);
        auto [begin, end] = registry.equal_range(arm.id);
        for (auto it = begin; it != end;) {
            if (auto environment = it->second.lock()) {
                environments.push_back(std::move(environment));
                ++it;
            } else {
                // An expired entry means its environment is gone; erase returns the next iterator,
                // so `it` is not advanced here.
                it = registry.erase(it);
            }
        }
    }
    std::vector<std::shared_ptr<Lumeno>> clients;
    for (const auto& environment : environments) {
        auto client = syncing_client(*environment);
        // Several environments may share one client; the linear search keeps each client once, so
        // each receives the change once.
        if (client && std::find(clients.begin(), clients.end(), client) == clients.end()) {
            clients.push_back(std::move(client));
        }
    }
    return clients;
}

// Sends `send(client, robot)` to every syncing client of the arm.
template <typename Send>
void arm_changed(const RobotArm& arm, const char* what, Send&& send) noexcept {
    // The registry lookup runs inside send_safely as well, so a failure there cannot escape the
    // noexcept.
    send_safely(what, [&] {
        const auto clients = clients_of(arm);
        if (clients.empty()) return;
        // An arm in an environment has a shared owner.
        const auto robot = std::const_pointer_cast<Robot>(arm.weak_from_this().lock());
        // An arm that no shared_ptr owns yields null, and nothing is sent.
        if (!robot) return;
        for (const auto& client : clients) send(*client, robot);
    });
}

}  // namespace

// Must run for an environment before that environment's arm changes can be mirrored; a null
// environment is ignored.
void mirror_arms(const std::shared_ptr<Environment>& environment) {
    if (!environment) return;
    std::vector<std::size_t> arms;
    for (const auto& robot : environment->get_robots()) {
        for (auto part = robot->next_sub_robot(nullptr); part; part = robot->next_sub_robot(part)) {
            if (dynamic_cast<const RobotArm*>(part.get())) arms.push_back(part->id);
        }
    }
    // Ids are collected before locking, so walking the robots never happens under registry_mutex.
    std::lock_guard lock(registry_mutex);
    for (const std::size_t id : arms) {
        bool known = false;
        auto [begin, end] = registry.equal_range(id);
        for (auto it = begin; it != end;) {
            const auto held = it->second.lock();
            if (!held) {
                it = registry.erase(it);
                continue;
            }
            // The scan goes on after a match so that the id's remaining expired entries are erased
            // too.
            known = known || held == environment;
            ++it;
        }
        // Registering the same environment twice adds no duplicate; an arm held by two
        // environments gets one entry for each.
        if (!known) registry.emplace(id, environment);
    }
}

void obstacle_added(const Environment& environment, const Obstacle& obstacle, bool new_to_environment) {
    send_safely("an added obstacle", [&] {
        if (const auto client = syncing_client(environment)) {
            // An obstacle already in the environment is sent as an update rather than added a
            // second time.
            if (new_to_environment) client->add_obstacle(obstacle);
            else client->update_obstacle(obstacle);
        }
    });
}

void obstacles_removed(const Environment& environment, const std::vector<std::shared_ptr<Obstacle>>& removed) {
    send_safely("a removed obstacle", [&] {
        if (const auto client = syncing_client(environment)) {
            for (const auto& obstacle : removed) client->remove_obstacle(*obstacle);
        }
    });
}

void joint_position_updated(const Environment& environment, const std::shared_ptr<Robot>& robot,
                            const std::vector<double>& joint_position) {
    send_safely("a joint position", [&] {
        // The robot comes with the call, so unlike arm changes this needs no registry lookup.
        if (const auto client = syncing_client(environment)) client->set_joint_position(joint_position, robot);
    });
}

void end_effector_changed(const RobotArm& arm) {
    arm_changed(arm, "an end effector", [&](const Lumeno& client, const std::shared_ptr<Robot>& robot) {
        // The arm's current end effector is read at send time, once for each client.
        client.set_end_effector(arm.get_end_effector(), robot);
    });
}

void item_changed(const RobotArm& arm) {
    arm_changed(arm, "an item", [&](const Lumeno& client, const std::shared_ptr<Robot>& robot) {
        client.set_item(arm.get_item(), robot);
    });
}

}  // namespace kestro::lumeno_sync
