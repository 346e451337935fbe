#include "hosting/world_host.h"

#include "net/transport/socket_transport.h"

namespace tolvex::hosting {

void WorldHost::startReceiving(WorldLibrary&, std::function<void(const std::filesystem::path&)>) {}

void WorldHost::stopReceiving() { publish(receiving_, false, "receiving"); }

std::uint16_t WorldHost::receivingPort() const { return receiver_ ? receiver_->listeningPort() : 0; }

void WorldHost::handleOffer(const std::vector<std::uint8_t>&, const std::string&, WorldLibrary&,
                            const std::function<void(const std::filesystem::path&)>&) {}

}  // namespace tolvex::hosting
