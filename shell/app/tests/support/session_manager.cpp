// A small desktop session manager for the tests, over libSM: it writes each message its
// clients send to standard output, a line each, and does what standard input tells it.
//   out: "listening <network ids>" (the value of SESSION_MANAGER for the clients), then
//        "RegisterClient", "InteractRequest <dialog type>", "InteractDone cancel=<0|1>",
//        "SaveYourselfDone success=<0|1>", "SetProperties", "CloseConnection", ...
//   in:  "save-shutdown" asks every client to save itself before the session ends, letting
//        it ask the user; "hold-interact" holds back the grants of interaction requests
//        from then on, as a manager does while another client asks its user; "grant"
//        grants the held requests ("sent Interact"); "quit" (or the end of the input) ends
//        the manager.
// Otherwise every interaction request is granted at once. After a client's SaveYourselfDone
// the shutdown is cancelled (ShutdownCancelled) if any InteractDone of it asked so; else the
// client is told to die (Die). An InteractDone out of turn the session library refuses (an
// ICE BadState error to the client): it is not written.
#include <X11/SM/SMlib.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Client {
  SmsConn sms = nullptr;
  IceConn ice = nullptr;
  bool shuttingDown = false;
  bool cancelled = false;
  bool interactHeld = false;
};

std::vector<Client*> g_clients;  // one process, one manager
std::vector<IceConn> g_connections;
bool g_holdInteract = false;

void Say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

Status OnRegisterClient(SmsConn sms, SmPointer, char* previousId) {
  Say("RegisterClient");
  char* id = previousId ? previousId : SmsGenerateClientID(sms);
  if (!id) id = strdup("1test-manager-client");
  return SmsRegisterClientReply(sms, id);
}

void OnInteractRequest(SmsConn sms, SmPointer data, int dialogType) {
  Say("InteractRequest " + std::to_string(dialogType));
  if (g_holdInteract) static_cast<Client*>(data)->interactHeld = true;
  else SmsInteract(sms);
}

void OnInteractDone(SmsConn, SmPointer data, Bool cancel) {
  Say(std::string("InteractDone cancel=") + (cancel ? "1" : "0"));
  if (cancel) static_cast<Client*>(data)->cancelled = true;
}

void OnSaveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {
  Say("SaveYourselfRequest");
}

void OnSaveYourselfPhase2Request(SmsConn sms, SmPointer) {
  Say("SaveYourselfPhase2Request");
  SmsSaveYourselfPhase2(sms);
}

void OnSaveYourselfDone(SmsConn sms, SmPointer data, Bool success) {
  Say(std::string("SaveYourselfDone success=") + (success ? "1" : "0"));
  auto* client = static_cast<Client*>(data);
  if (!client->shuttingDown) return;
  client->shuttingDown = false;
  if (client->cancelled) {
    SmsShutdownCancelled(sms);
    Say("sent ShutdownCancelled");
  } else {
    SmsDie(sms);
    Say("sent Die");
  }
  client->cancelled = false;
}

void OnCloseConnection(SmsConn sms, SmPointer data, int count, char** reasons) {
  Say("CloseConnection");
  SmFreeReasons(count, reasons);
  auto* client = static_cast<Client*>(data);
  IceConn ice = SmsGetIceConnection(sms);
  SmsCleanUp(sms);
  IceSetShutdownNegotiation(ice, False);
  IceCloseConnection(ice);  // closed once its messages are processed
  for (auto it = g_clients.begin(); it != g_clients.end(); ++it)
    if (*it == client) {
      g_clients.erase(it);
      break;
    }
  delete client;
}

void OnSetProperties(SmsConn, SmPointer, int count, SmProp** props) {
  Say("SetProperties");
  for (int i = 0; i < count; ++i) SmFreeProperty(props[i]);
  std::free(props);
}

void OnDeleteProperties(SmsConn, SmPointer, int count, char** names) {
  Say("DeleteProperties");
  for (int i = 0; i < count; ++i) std::free(names[i]);
  std::free(names);
}

void OnGetProperties(SmsConn sms, SmPointer) {
  Say("GetProperties");
  SmsReturnProperties(sms, 0, nullptr);
}

Status OnNewClient(SmsConn sms, SmPointer, unsigned long* mask, SmsCallbacks* callbacks, char**) {
  auto* client = new Client;
  client->sms = sms;
  client->ice = SmsGetIceConnection(sms);
  g_clients.push_back(client);
  std::memset(callbacks, 0, sizeof *callbacks);
  callbacks->register_client = {OnRegisterClient, client};
  callbacks->interact_request = {OnInteractRequest, client};
  callbacks->interact_done = {OnInteractDone, client};
  callbacks->save_yourself_request = {OnSaveYourselfRequest, client};
  callbacks->save_yourself_phase2_request = {OnSaveYourselfPhase2Request, client};
  callbacks->save_yourself_done = {OnSaveYourselfDone, client};
  callbacks->close_connection = {OnCloseConnection, client};
  callbacks->set_properties = {OnSetProperties, client};
  callbacks->delete_properties = {OnDeleteProperties, client};
  callbacks->get_properties = {OnGetProperties, client};
  *mask = ~0UL;
  return 1;
}

// Only clients on this machine, through its local sockets, and no authentication: a test's
// manager holds nothing worth guarding.
Bool LocalOnly(char* host) {
  return host && (std::strncmp(host, "local/", 6) == 0 || std::strncmp(host, "unix/", 5) == 0);
}

// A client that ends without closing its connection is dropped, not the manager with it.
void DropBroken(IceConn) {}

void Forget(IceConn ice) {
  for (auto it = g_connections.begin(); it != g_connections.end(); ++it)
    if (*it == ice) {
      g_connections.erase(it);
      break;
    }
  for (auto it = g_clients.begin(); it != g_clients.end(); ++it)
    if ((*it)->ice == ice) {
      SmsCleanUp((*it)->sms);
      delete *it;
      g_clients.erase(it);
      break;
    }
}

bool Command(const std::string& line) {
  if (line == "quit") return false;
  if (line == "save-shutdown") {
    for (Client* client : g_clients) {
      client->shuttingDown = true;
      client->cancelled = false;
      SmsSaveYourself(client->sms, SmSaveBoth, True, SmInteractStyleAny, False);
    }
    Say("sent SaveYourself");
  } else if (line == "hold-interact") {
    g_holdInteract = true;
  } else if (line == "grant") {
    g_holdInteract = false;
    for (Client* client : g_clients)
      if (client->interactHeld) {
        client->interactHeld = false;
        SmsInteract(client->sms);
        Say("sent Interact");
      }
  } else {
    Say("unknown command: " + line);
  }
  return true;
}

}  // namespace

int main() {
  char error[256] = "";
  IceSetIOErrorHandler(DropBroken);
  if (!SmsInitialize("tesk-tests", "1.0", OnNewClient, nullptr, LocalOnly, sizeof error, error)) {
    std::fprintf(stderr, "SmsInitialize: %s\n", error);
    return 1;
  }
  int count = 0;
  IceListenObj* listeners = nullptr;
  if (!IceListenForConnections(&count, &listeners, sizeof error, error) || count == 0) {
    std::fprintf(stderr, "IceListenForConnections: %s\n", error);
    return 1;
  }
  for (int i = 0; i < count; ++i) IceSetHostBasedAuthProc(listeners[i], LocalOnly);
  char* ids = IceComposeNetworkIdList(count, listeners);
  Say(std::string("listening ") + ids);
  std::free(ids);

  std::string input;
  for (bool running = true; running;) {
    std::vector<pollfd> fds;
    fds.push_back({STDIN_FILENO, POLLIN, 0});
    for (int i = 0; i < count; ++i)
      fds.push_back({IceGetListenConnectionNumber(listeners[i]), POLLIN, 0});
    for (IceConn ice : g_connections) fds.push_back({IceConnectionNumber(ice), POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents) {
      char buffer[256];
      const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n <= 0) break;
      input.append(buffer, size_t(n));
      for (size_t end; running && (end = input.find('\n')) != std::string::npos;) {
        running = Command(input.substr(0, end));
        input.erase(0, end + 1);
      }
    }
    for (int i = 0; i < count; ++i) {
      if (!fds[1 + i].revents) continue;
      IceAcceptStatus status;
      if (IceConn ice = IceAcceptConnection(listeners[i], &status);
          ice && status == IceAcceptSuccess)
        g_connections.push_back(ice);
    }
    const std::vector<IceConn> open = g_connections;
    for (size_t i = 0; i < open.size(); ++i) {
      if (!fds[1 + count + i].revents) continue;
      switch (IceProcessMessages(open[i], nullptr, nullptr)) {
        case IceProcessMessagesSuccess: break;
        case IceProcessMessagesIOError:
          Say("client lost");
          Forget(open[i]);
          IceSetShutdownNegotiation(open[i], False);
          IceCloseConnection(open[i]);
          break;
        case IceProcessMessagesConnectionClosed: Forget(open[i]); break;
      }
    }
  }
  IceFreeListenObjs(count, listeners);
  return 0;
}
