#include "platform/alsa/SequencerSender.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cstdint>
#include <set>

namespace pelk::alsa {

namespace {

// The kernel's record of a client's pools (SNDRV_SEQ_IOCTL_GET_CLIENT_POOL). The library only
// asks about the calling client, so the question about another one goes to the kernel directly.
struct ClientPool {
    int client;
    int outputPool;
    int inputPool;
    int outputRoom;
    int outputFree;
    int inputFree;
    char reserved[64];
};

constexpr unsigned long kGetClientPool = _IOWR('S', 0x4b, ClientPool);

// A SysEx event takes one cell and its data a cell for each 28 bytes; ask for more than that, so
// that what other senders deliver meanwhile still fits.
std::size_t cellsFor(std::size_t bytes) { return 2 * (1 + (bytes + 27) / 28) + 16; }

int descriptor(snd_seq_t* seq) {
    pollfd fd{};
    if (snd_seq_poll_descriptors(seq, &fd, 1, POLLOUT) != 1) return -1;
    return fd.fd;
}

}  // namespace

bool receiversHaveRoom(snd_seq_t* seq, int port, std::size_t bytes) {
    snd_seq_query_subscribe_t* query = nullptr;
    snd_seq_query_subscribe_alloca(&query);
    snd_seq_addr_t own{static_cast<unsigned char>(snd_seq_client_id(seq)), static_cast<unsigned char>(port)};
    snd_seq_query_subscribe_set_root(query, &own);
    snd_seq_query_subscribe_set_type(query, SND_SEQ_QUERY_SUBS_READ);
    std::set<int> clients;
    for (snd_seq_query_subscribe_set_index(query, 0); snd_seq_query_port_subscribers(seq, query) >= 0;
         snd_seq_query_subscribe_set_index(query, snd_seq_query_subscribe_get_index(query) + 1)) {
        clients.insert(snd_seq_query_subscribe_get_addr(query)->client);
    }
    if (clients.empty()) return true;
    const int fd = descriptor(seq);
    if (fd < 0) return true;
    const std::size_t needed = cellsFor(bytes);
    for (const int client : clients) {
        ClientPool pool{};
        pool.client = client;
        if (ioctl(fd, kGetClientPool, &pool) < 0 || pool.inputPool <= 0) continue;
        const auto wanted = static_cast<int>(std::min<std::size_t>(needed, static_cast<std::size_t>(pool.inputPool)));
        if (pool.inputFree < wanted) return false;
    }
    return true;
}

int sendSysExDirect(snd_seq_t* seq, int port, std::span<const std::uint8_t> bytes) {
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    snd_seq_ev_set_source(&event, port);
    snd_seq_ev_set_subs(&event);
    snd_seq_ev_set_direct(&event);
    snd_seq_ev_set_sysex(&event, static_cast<unsigned>(bytes.size()), const_cast<std::uint8_t*>(bytes.data()));
    return snd_seq_event_output_direct(seq, &event);
}

}  // namespace pelk::alsa
