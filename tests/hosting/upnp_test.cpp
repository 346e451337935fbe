/*
 * Checks UPnP port mapping over real sockets on loopback: the UDP search, the HTTP fetch of a
 * device description, and the SOAP calls that add and delete a mapping. `SearchResponder` takes
 * the place of the multicast group and answers with URLs that lead to `RouterWebServer`, which
 * records each request and replies as the test decides; `LoopbackRouter` joins the two for a whole
 * mapping. Message texts and parsers are tested alone with tables of cases. Client and servers
 * share one event loop, so a test has to run it through `await`, `runUntil` or `runFor` before it
 * looks at what was recorded.
 */
#include "hosting/upnp.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hosting/limits.h"
#include "net/transport/event_loop.h"

namespace tolvex::hosting {
namespace {

using net::testing::runFor;
using net::testing::runUntil;
using NetworkSetup::Mapping;
using NetworkSetup::Router;
namespace UPnP = NetworkSetup::UPnP;

const std::string ipType = "urn:schemas-upnp-org:service:WANIPConnection:1";
const std::string pppType = "urn:schemas-upnp-org:service:WANPPPConnection:1";

// ---- A router's web server on 127.0.0.1 ----

struct HttpRequest {
  QByteArray method;
  QByteArray target;
  QByteArray version;
  std::map<QByteArray, QByteArray> headers;  // names in lower case
  QByteArray body;
};

struct HttpReply {
  // With this default and an empty body, `HttpReply{}` is a plain success.
  int status = 200;
  QByteArray body;
};

// Reads each request whole (headers and a Content-Length body), keeps it,
// and answers with what `answer` gives for it.
class RouterWebServer {
 public:
  explicit RouterWebServer(std::function<HttpReply(const HttpRequest&)> answer) : answer_(std::move(answer)) {
    // Port 0 takes any free port, and `url` reads it back, so URLs can be made as soon as the
    // server is constructed.
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this]() {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // One buffer for each connection, since a request may arrive in several pieces. The
        // `readyRead` handler shares it, so it lives as long as the socket does.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer]() { take(socket, *buffer); });
      }
    });
  }

  QUrl url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
  }
  const std::vector<HttpRequest>& requests() const { return requests_; }

 private:
  // Runs on each `readyRead` and records nothing until the request is whole; the bytes so far stay
  // in `buffer` for the next call.
  void take(QTcpSocket* socket, QByteArray& buffer) {
    buffer += socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) return;
    HttpRequest request;
    // Splitting at the line feed leaves a carriage return at the end of each line, which `trimmed`
    // later takes off the start line and the header values.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> start = lines.front().trimmed().split(' ');
    // A start line without exactly three parts leaves method, target and version empty, and the
    // request is still recorded and answered.
    if (start.size() == 3) {
      request.method = start[0];
      request.target = start[1];
      request.version = start[2];
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const qsizetype colon = lines[i].indexOf(':');
      // Names are stored in lower case so that lookups do not depend on the sender's spelling. A
      // line with no colon, or with one in first place, is skipped, and a repeated header keeps
      // its last value.
      if (colon > 0) request.headers[lines[i].left(colon).toLower()] = lines[i].mid(colon + 1).trimmed();
    }
    // A missing Content-Length is looked up as an empty value and reads as 0, so a GET is whole as
    // soon as its blank line has arrived.
    const qsizetype length = request.headers["content-length"].toLongLong();
    // The 4 counts the line ends that close the headers: with `headerEnd` at 100 and a length of
    // 20, the request is whole at 124 bytes.
    if (buffer.size() < headerEnd + 4 + length) return;
    request.body = buffer.mid(headerEnd + 4, length);
    buffer.clear();
    // The answer is worked out first because the request is then moved into the record. Recording
    // comes before the write, so a test that has its answer also finds the request.
    const HttpReply reply = answer_(request);
    requests_.push_back(std::move(request));
    socket->write("HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\nContent-Type: text/xml\r\nContent-Length: " +
                  QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body);
    // Qt closes the connection only after the pending reply is written; `disconnected` then
    // deletes the socket. A client needs a new connection for its next request.
    socket->disconnectFromHost();
  }

  std::function<HttpReply(const HttpRequest&)> answer_;
  QTcpServer server_;
  std::vector<HttpRequest> requests_;
};

// ---- A search responder on loopback ----

// Stands in for the multicast group: answers every search datagram with the
// canned answers, each from the socket given with it.
class SearchResponder {
 public:
  // Binding here and not in `start` gives `router` a port to name from the beginning.
  SearchResponder() { socket_.bind(QHostAddress::LocalHost, 0); }

  // An answer sent from 127.0.0.1, where the searcher sends.
  void answer(QByteArray datagram) { answers_.push_back({&socket_, std::move(datagram)}); }
  // An answer sent from another loopback address, as another device would.
  void answerFrom(const QHostAddress& address, QByteArray datagram) {
    // The extra sockets are held by pointer because `answers_` keeps their raw addresses, which
    // must stay valid when this vector grows.
    auto& other = others_.emplace_back(std::make_unique<QUdpSocket>());
    other->bind(address, 0);
    answers_.push_back({other.get(), std::move(datagram)});
  }

  void start() {
    QObject::connect(&socket_, &QUdpSocket::readyRead, &socket_, [this]() {
      while (socket_.hasPendingDatagrams()) {
        // Sized to the waiting datagram, so the recorded search is neither cut nor padded and can
        // be compared byte for byte.
        QByteArray datagram(static_cast<qsizetype>(socket_.pendingDatagramSize()), '\0');
        QHostAddress from;
        quint16 port = 0;
        socket_.readDatagram(datagram.data(), datagram.size(), &from, &port);
        searches_.push_back(datagram);
        // Each search gets the whole list of answers, in the order they were added. Two searches
        // therefore bring every answer twice, and the client has to merge them.
        for (const auto& [socket, answer] : answers_) socket->writeDatagram(answer, from, port);
      }
    });
  }

  Router router() const {
    Router router;
    // Sends the search to this socket instead of the multicast group. The local address is filled
    // in as well, so a mapping does not depend on the machine's route table.
    router.ssdpGroup = QHostAddress::LocalHost;
    router.ssdpPort = socket_.localPort();
    router.localAddress = QStringLiteral("127.0.0.1");
    return router;
  }
  const std::vector<QByteArray>& searches() const { return searches_; }

 private:
  QUdpSocket socket_;
  std::vector<std::unique_ptr<QUdpSocket>> others_;
  std::vector<std::pair<QUdpSocket*, QByteArray>> answers_;
  std::vector<QByteArray> searches_;
};

// The header name is a parameter so that a test can vary its letter case, while the rest of the
// answer stays the same.
QByteArray searchAnswer(const QUrl& location, const QByteArray& header = "LOCATION") {
  return "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: "
         "urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n" +
         header + ": " + location.toEncoded() + "\r\n\r\n";
}

struct ServiceEntry {
  std::string type;
  // An empty string leaves the controlURL element out of the description altogether.
  std::string control;
};

// Writes a small device description with the services in the given order, which matters because
// the first usable one is taken. Without `urlBase` there is no URLBase element, while an empty
// string writes an empty element; the parser has to cope with both.
std::string description(const std::vector<ServiceEntry>& services, const std::optional<std::string>& urlBase = {}) {
  std::string text = "<?xml version=\"1.0\"?>\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">\n";
  if (urlBase) text += "<URLBase>" + *urlBase + "</URLBase>\n";
  text += "<device><deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>\n<serviceList>\n";
  for (const ServiceEntry& service : services) {
    text += "<service>\n  <serviceType>" + service.type + "</serviceType>\n  <serviceId>id</serviceId>\n";
    if (!service.control.empty()) text += "  <controlURL>" + service.control + "</controlURL>\n";
    text += "  <SCPDURL>/scpd.xml</SCPDURL>\n</service>\n";
  }
  return text + "</serviceList></device></root>\n";
}

// Starts an asynchronous call and runs the loop until its callback comes or the time is up. An
// empty result means no answer came. Where `T` is itself an optional, the outer one tells whether
// the call answered and the inner one what it gave, which is why callers check both. The shared
// result stays valid for a callback that comes after the timeout.
template <typename T>
std::optional<T> await(const std::function<void(std::function<void(T)>)>& start, int milliseconds = 10000) {
  auto result = std::make_shared<std::optional<T>>();
  start([result](T value) { *result = std::move(value); });
  runUntil([result]() { return result->has_value(); }, milliseconds);
  return *result;
}

// Gives the part of the SOAPAction header after the hash, without the closing quote:
// "urn:x#AddPortMapping" in quotes gives AddPortMapping. A request without the header, such as the
// GET for a description, gives nothing.
std::optional<std::string> soapAction(const HttpRequest& request) {
  const auto header = request.headers.find("soapaction");
  if (header == request.headers.end()) return std::nullopt;
  const QByteArray value = header->second;
  const qsizetype hash = value.indexOf('#');
  if (hash < 0) return std::nullopt;
  return value.mid(hash + 1).chopped(1).toStdString();
}

// ---- Texts ----

TEST(UPnPTexts, SearchMessageIsTheProtocolsOwn) {
  // The HOST line names the multicast group even though the tests send the search to loopback,
  // since the message takes no address and is the same for every destination.
  const QByteArray expected =
      "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 2\r\n"
      "ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n\r\n";
  EXPECT_EQ(UPnP::searchMessage(), expected);
  // The five header lines with their line ends take 21, 28, 22, 7 and 57 bytes, and the blank line
  // takes 2, which makes 137.
  EXPECT_EQ(UPnP::searchMessage().size(), 137);
}

TEST(UPnPTexts, TagReadsOnlyTheExactForm) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> expected;
  };
  // An element that is there but empty gives an empty string, while one that cannot be read gives
  // no value. The cases keep those two results apart, and show that the tag is matched as literal
  // text and not as XML.
  const Case cases[] = {
      {"plain", "<a><b>x</b></a>", "x"},
      {"trims spaces, tabs and line breaks", "<b> \t\r\n 1.2.3.4 \n\t</b>", "1.2.3.4"},
      {"empty element", "<b></b>", ""},
      {"first element wins", "<b>one</b><b>two</b>", "one"},
      {"closing tag must follow the opening one", "</b>x<b>y", std::nullopt},
      {"no opening tag", "x</b>", std::nullopt},
      {"no closing tag", "<b>x", std::nullopt},
      {"attributes are not read", "<b id=\"1\">x</b>", std::nullopt},
      {"other letter case is not read", "<B>x</B>", std::nullopt},
      {"namespace prefix is not read", "<m:b>x</m:b>", std::nullopt},
      {"a longer name is another element", "<bb>x</bb>", std::nullopt},
      {"inner spaces stay", "<b>a  b</b>", "a  b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UPnP::tag("b", c.text), c.expected);
  }
}

TEST(UPnPTexts, EnvelopesAreByteExact) {
  // Head and tail are written out here instead of being taken from the code under test, so a
  // change to a single byte of the envelope shows up.
  const std::string head =
      "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>";
  const std::string tail = "</s:Body></s:Envelope>";
  struct Case {
    std::string action;
    std::string arguments;
    std::string expectedArguments;
  };
  // The same number serves as external and internal port. The cases cover a limited lease, lease
  // 0, an action without arguments and the highest port, 65535.
  const Case cases[] = {
      {"AddPortMapping", UPnP::addPortMappingArguments(40123, QStringLiteral("192.168.1.20"), 3600),
       "<NewRemoteHost></NewRemoteHost><NewExternalPort>40123</NewExternalPort><NewProtocol>TCP</NewProtocol>"
       "<NewInternalPort>40123</NewInternalPort><NewInternalClient>192.168.1.20</NewInternalClient>"
       "<NewEnabled>1</NewEnabled><NewPortMappingDescription>Tolvex Host</NewPortMappingDescription>"
       "<NewLeaseDuration>3600</NewLeaseDuration>"},
      {"AddPortMapping", UPnP::addPortMappingArguments(7, QStringLiteral("10.0.0.2"), 0),
       "<NewRemoteHost></NewRemoteHost><NewExternalPort>7</NewExternalPort><NewProtocol>TCP</NewProtocol>"
       "<NewInternalPort>7</NewInternalPort><NewInternalClient>10.0.0.2</NewInternalClient>"
       "<NewEnabled>1</NewEnabled><NewPortMappingDescription>Tolvex Host</NewPortMappingDescription>"
       "<NewLeaseDuration>0</NewLeaseDuration>"},
      {"GetExternalIPAddress", "", ""},
      {"DeletePortMapping", UPnP::deletePortMappingArguments(65535),
       "<NewRemoteHost></NewRemoteHost><NewExternalPort>65535</NewExternalPort><NewProtocol>TCP</NewProtocol>"},
  };
  for (const Case& c : cases) {
    // The case without arguments would have an empty label, so it is named by its action instead.
    SCOPED_TRACE(c.expectedArguments.empty() ? c.action : c.expectedArguments);
    EXPECT_EQ(c.arguments, c.expectedArguments);
    // The action element carries the service type as the namespace of its `u` prefix, so the
    // envelope depends on the type as well as on the action.
    const std::string expected =
        head + "<u:" + c.action + " xmlns:u=\"" + ipType + "\">" + c.expectedArguments + "</u:" + c.action + ">" + tail;
    EXPECT_EQ(UPnP::envelope(ipType, c.action, c.arguments).toStdString(), expected);
  }
}

// ---- Search answers ----

TEST(UPnPSearch, LocationsComeOnlyFromTheAnsweringAddress) {
  // The address that sends the datagram in most cases. A location is kept only if its host is this
  // address, written as a number.
  const QHostAddress router(QStringLiteral("192.168.1.1"));
  const QUrl desc(QStringLiteral("http://192.168.1.1:5000/rootDesc.xml"));
  struct Case {
    const char* name;
    QByteArray datagram;
    QHostAddress from;
    std::vector<QUrl> expected;
  };
  // The kept cases vary how the header is written: letter case, blanks around the value, a missing
  // final line end. The dropped ones each break one condition on the URL: plain http, the sender's
  // own address as host, no user information, and an absolute form.
  const Case cases[] = {
      {"capitals", "HTTP/1.1 200 OK\r\nLOCATION: http://192.168.1.1:5000/rootDesc.xml\r\n\r\n", router, {desc}},
      {"mixed case, tabs and no space",
       "HTTP/1.1 200 OK\r\nLoCaTiOn:\thttp://192.168.1.1:5000/rootDesc.xml \t\r\n",
       router,
       {desc}},
      {"lower case, one of several headers",
       "HTTP/1.1 200 OK\r\nEXT:\r\nlocation:http://192.168.1.1:5000/rootDesc.xml",
       router,
       {desc}},
      {"the same URL twice is kept once",
       "LOCATION: http://192.168.1.1:5000/rootDesc.xml\r\nLocation: http://192.168.1.1:5000/rootDesc.xml\r\n"
       "LOCATION: http://192.168.1.1/igd.xml\r\n",
       router,
       {desc, QUrl(QStringLiteral("http://192.168.1.1/igd.xml"))}},
      {"sender as an IPv4-mapped address",
       "LOCATION: http://192.168.1.1:5000/rootDesc.xml\r\n",
       QHostAddress(QStringLiteral("::ffff:192.168.1.1")),
       {desc}},
      {"invalid bytes elsewhere do not matter",
       "X-\xff\xfe: \x80\r\nLOCATION: http://192.168.1.1:5000/rootDesc.xml\r\n",
       router,
       {desc}},
      {"https is not fetched", "LOCATION: https://192.168.1.1:5000/rootDesc.xml\r\n", router, {}},
      {"another scheme is not fetched", "LOCATION: file:///etc/passwd\r\n", router, {}},
      {"another host is not fetched", "LOCATION: http://192.168.1.66:5000/rootDesc.xml\r\n", router, {}},
      {"a name is not fetched", "LOCATION: http://router.lan:5000/rootDesc.xml\r\n", router, {}},
      {"user information is not fetched", "LOCATION: http://me@192.168.1.1:5000/rootDesc.xml\r\n", router, {}},
      {"a relative location is not fetched", "LOCATION: /rootDesc.xml\r\n", router, {}},
      {"a header that merely contains the name", "X-LOCATION: http://192.168.1.1:5000/rootDesc.xml\r\n", router, {}},
      {"no location", "HTTP/1.1 200 OK\r\nST: upnp:rootdevice\r\n\r\n", router, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UPnP::locationsIn(c.datagram, c.from), c.expected);
  }
}

TEST(UPnPSearch, GathersUsableLocationsForTheWindow) {
  // Its purpose here is to lend real URLs and a port. The last check of the test is that nobody
  // asked it for anything.
  RouterWebServer web([](const HttpRequest&) { return HttpReply{}; });
  SearchResponder responder;
  const QUrl a = web.url(QStringLiteral("/a.xml"));
  const QUrl b = web.url(QStringLiteral("/b.xml"));
  // A datagram past the read size is dropped whole, even with a usable line.
  responder.answer(searchAnswer(web.url(QStringLiteral("/big.xml"))) +
                   QByteArray(static_cast<qsizetype>(UPnP::searchReadBytes), 'x'));
  responder.answer(searchAnswer(a));
  // Rogue answers: one naming another host, one from another device naming
  // the router.
  responder.answer(searchAnswer(QUrl(QStringLiteral("http://127.0.0.9:%1/x.xml").arg(web.url({}).port()))));
  responder.answerFrom(QHostAddress(QStringLiteral("127.0.0.2")), searchAnswer(web.url(QStringLiteral("/rogue.xml"))));
  // The same URL as before under another spelling of the header name, so it must not be listed a
  // second time.
  responder.answer(searchAnswer(a, "Location"));
  responder.answer(searchAnswer(b, "location"));
  std::vector<QUrl> more;
  // With `a` and `b` these make six different usable URLs. The expected list is cut at
  // `maxSearchLocations`, so the test holds whether the limit is below six or not.
  for (int i = 0; i < 4; ++i) {
    more.push_back(web.url(QStringLiteral("/more%1.xml").arg(i)));
    responder.answer(searchAnswer(more.back()));
  }
  responder.start();

  QElapsedTimer clock;
  clock.start();
  // Each search draws ten answers, so two searches bring twenty datagrams, with `a` among them
  // four times.
  const auto found = await<std::vector<QUrl>>(
      [&](auto done) { UPnP::ssdpSearch(QHostAddress::LocalHost, responder.router().ssdpPort, std::move(done)); });
  ASSERT_TRUE(found.has_value());
  // The 50 ms allow for a timer that fires slightly early by this clock.
  EXPECT_GE(clock.elapsed(), UPnP::searchWindowMs - 50);  // answers do not cut the window short

  std::vector<QUrl> expected{a, b};
  for (const QUrl& url : more) {
    if (expected.size() < maxSearchLocations) expected.push_back(url);
  }
  // The order is part of the check: URLs are listed as they first arrive, and once the limit is
  // reached later ones are left out.
  EXPECT_EQ(*found, expected);
  ASSERT_EQ(responder.searches().size(), 2u);
  for (const QByteArray& search : responder.searches()) EXPECT_EQ(search, UPnP::searchMessage());
  // Searching only collects locations; fetching the descriptions is a separate step.
  EXPECT_TRUE(web.requests().empty());
}

// ---- Descriptions ----

TEST(UPnPDescription, FindsTheFirstWanConnectionOnTheRouter) {
  // The URL the description is taken to come from. Relative control URLs are resolved against it,
  // and its scheme, host and port are what a control URL has to match.
  const QUrl at(QStringLiteral("http://192.168.1.1:5000/dev/rootDesc.xml"));
  const std::string other = "urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1";
  // Wraps the expected service in an optional, so that found and not found can stand in the same
  // column of the table.
  const auto service = [](const std::string& type, const char* url) {
    return std::optional<UPnP::Service>(UPnP::Service{type, QUrl(QString::fromLatin1(url))});
  };
  struct Case {
    const char* name;
    std::string description;
    std::optional<UPnP::Service> expected;
  };
  // Control URLs resolve as usual for the web: from /dev/rootDesc.xml, "ctl/ip" becomes
  // /dev/ctl/ip and "/ctl/ip" stays at the root, while a URLBase ending in /base/ gives
  // /base/ctl/ip. An entry that fails a check is passed over and the next one is tried, but a
  // URLBase on another host or port rules out even an absolute control URL that would match.
  const Case cases[] = {
      {"PPP before IP gives PPP", description({{pppType, "/ctl/ppp"}, {ipType, "/ctl/ip"}}),
       service(pppType, "http://192.168.1.1:5000/ctl/ppp")},
      {"other services are passed over", description({{other, "/ctl/cic"}, {ipType, "/ctl/ip"}}),
       service(ipType, "http://192.168.1.1:5000/ctl/ip")},
      {"relative control against the description's URL", description({{ipType, "ctl/ip"}}),
       service(ipType, "http://192.168.1.1:5000/dev/ctl/ip")},
      {"relative control against URLBase", description({{ipType, "ctl/ip"}}, "http://192.168.1.1:5000/base/"),
       service(ipType, "http://192.168.1.1:5000/base/ctl/ip")},
      {"an empty URLBase leaves the description's URL", description({{ipType, "/ctl/ip"}}, ""),
       service(ipType, "http://192.168.1.1:5000/ctl/ip")},
      {"absolute control on the router is used unchanged",
       description({{ipType, "http://192.168.1.1:5000/upnp/control/WANIPConn1?x=1"}}),
       service(ipType, "http://192.168.1.1:5000/upnp/control/WANIPConn1?x=1")},
      {"a service without control URL is passed over", description({{pppType, ""}, {ipType, "/ctl/ip"}}),
       service(ipType, "http://192.168.1.1:5000/ctl/ip")},
      {"control on another host is refused, the next service is used",
       description({{ipType, "http://192.168.1.66:5000/ctl"}, {pppType, "/ctl/ppp"}}),
       service(pppType, "http://192.168.1.1:5000/ctl/ppp")},
      {"type with surrounding line breaks is trimmed",
       "<service><serviceType>\n  " + ipType + "\n</serviceType><controlURL> /c </controlURL></service>",
       service(ipType, "http://192.168.1.1:5000/c")},
      {"control on another host", description({{ipType, "http://192.168.1.66:5000/ctl"}}), std::nullopt},
      {"control on another port", description({{ipType, "http://192.168.1.1:5001/ctl"}}), std::nullopt},
      {"control over https", description({{ipType, "https://192.168.1.1:5000/ctl"}}), std::nullopt},
      {"URLBase on another host", description({{ipType, "ctl"}}, "http://10.9.9.9:5000/"), std::nullopt},
      {"URLBase on another port with an absolute control",
       description({{ipType, "http://192.168.1.1:5000/ctl"}}, "http://192.168.1.1:80/"), std::nullopt},
      {"only other services", description({{other, "/ctl/cic"}}), std::nullopt},
      {"type in another case", description({{"urn:schemas-upnp-org:service:wanipconnection:1", "/c"}}), std::nullopt},
      {"type with a line break inside", description({{"urn:x:WANIPConnection:1\r\nX-Evil: 1", "/c"}}), std::nullopt},
      {"type with attributes is not read",
       "<service><serviceType a=\"1\">" + ipType + "</serviceType><controlURL>/c</controlURL></service>", std::nullopt},
      {"no service element", "<root><serviceType>" + ipType + "</serviceType><controlURL>/c</controlURL></root>",
       std::nullopt},
      {"unclosed control URL", "<service><serviceType>" + ipType + "</serviceType><controlURL>/c", std::nullopt},
      {"empty text", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UPnP::serviceIn(c.description, at), c.expected);
  }
}

TEST(UPnPDescription, FetchesWithinTheCapWhateverTheStatus) {
  struct Case {
    const char* name;
    HttpReply reply;
    bool found;
  };
  // The last case has a complete description at the front and then as many spaces as the cap
  // allows in total. A client that merely cut the text at the cap would still find the service, so
  // finding none shows that the whole answer is dropped.
  const Case cases[] = {
      {"200", {200, QByteArray::fromStdString(description({{ipType, "/ctl"}}))}, true},
      {"404 with a description still counts", {404, QByteArray::fromStdString(description({{ipType, "/ctl"}}))}, true},
      {"past the cap",
       {200, QByteArray::fromStdString(description({{ipType, "/ctl"}})) +
                 QByteArray(static_cast<qsizetype>(maxDeviceDescriptionBytes), ' ')},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case, so the single request expected below belongs to this case alone.
    RouterWebServer web([&](const HttpRequest&) { return c.reply; });
    const auto service = await<std::optional<UPnP::Service>>(
        [&](auto done) { UPnP::wanService(web.url(QStringLiteral("/desc.xml")), std::move(done)); });
    // Only tells that the callback came. Whether a service was found is the inner optional,
    // checked on the next line.
    ASSERT_TRUE(service.has_value());
    EXPECT_EQ(service->has_value(), c.found);
    if (c.found) {
      EXPECT_EQ((*service)->controlURL, web.url(QStringLiteral("/ctl")));
    }
    ASSERT_EQ(web.requests().size(), 1u);
    EXPECT_EQ(web.requests()[0].method, "GET");
    EXPECT_EQ(web.requests()[0].target, "/desc.xml");
  }
}

// ---- SOAP ----

TEST(UPnPSoap, PostsTheActionAndTakesOnlyStatus200) {
  struct Case {
    const char* name;
    HttpReply reply;
    std::optional<std::string> expected;
  };
  // The byte ff is not valid UTF-8 and comes back as the replacement character, ef bf bd. An empty
  // body with status 200 is a success and must differ from no value, which stands for a failure.
  // The last body is a single byte past the cap.
  const Case cases[] = {
      {"200 with a body", {200, "<ok>\xff</ok>"}, "<ok>\xef\xbf\xbd</ok>"},
      {"200 with an empty body counts", {200, ""}, ""},
      {"500 fault", {500, "<s:Fault>718</s:Fault>"}, std::nullopt},
      {"other status", {204, ""}, std::nullopt},
      {"body past the cap", {200, QByteArray(static_cast<qsizetype>(maxSoapAnswerBytes) + 1, 'x')}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RouterWebServer web([&](const HttpRequest&) { return c.reply; });
    const std::string arguments = UPnP::deletePortMappingArguments(40123);
    const auto answer = await<std::optional<std::string>>([&](auto done) {
      UPnP::soap(web.url(QStringLiteral("/ctl/ip")), ipType, "DeletePortMapping", arguments, std::move(done));
    });
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, c.expected);

    // A failed call is not repeated: whatever the status, the router sees one request.
    ASSERT_EQ(web.requests().size(), 1u);
    const HttpRequest& request = web.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/ctl/ip");
    EXPECT_EQ(request.version, "HTTP/1.1");
    // A copy, because looking up with square brackets may insert an entry and so does not work on
    // the const request.
    auto headers = request.headers;
    EXPECT_EQ(headers["content-type"], "text/xml; charset=\"utf-8\"");
    // The header value is the service type, a hash and the action, with the quotes as part of the
    // value.
    EXPECT_EQ(headers["soapaction"], "\"" + QByteArray::fromStdString(ipType) + "#DeletePortMapping\"");
    EXPECT_EQ(request.body, UPnP::envelope(ipType, "DeletePortMapping", arguments));
  }
}

// ---- Mapping, renewal and removal against a router on loopback ----

// A router whose description lists one WAN IP service at /ctl and whose
// answers to each action `answer` decides; the search answer names first a
// description without a WAN service, then the real one.
struct LoopbackRouter {
  // The web server is set up first, since the search answers added in the body need its port.
  // Requests for the two descriptions are served here, and only those with a SOAPAction header
  // reach `answer`, so a test has to handle nothing but actions.
  explicit LoopbackRouter(std::function<HttpReply(const std::string& action, const HttpRequest&)> answer)
      : web([this, answer = std::move(answer)](const HttpRequest& request) -> HttpReply {
          if (request.target == "/empty.xml") {
            return {200, QByteArray::fromStdString(
                             description({{"urn:schemas-upnp-org:service:Layer3Forwarding:1", "/l3f"}}))};
          }
          if (request.target == "/igd.xml") return {200, QByteArray::fromStdString(description({{ipType, "/ctl"}}))};
          if (const auto action = soapAction(request)) return answer(*action, request);
          return {404, ""};
        }) {
    // The order matters: the client has to fetch this description, find no WAN service in it and
    // go on to the next location.
    responder.answer(searchAnswer(web.url(QStringLiteral("/empty.xml"))));
    responder.answer(searchAnswer(web.url(QStringLiteral("/igd.xml"))));
    responder.start();
  }

  // Lists what the router was asked, in order of arrival: a SOAP call by its action and other
  // requests by their path. One comparison thus checks both the steps of a mapping and their
  // sequence.
  std::vector<std::string> actions() const {
    std::vector<std::string> found;
    for (const HttpRequest& request : web.requests()) {
      const auto action = soapAction(request);
      found.push_back(action ? *action : request.target.toStdString());
    }
    return found;
  }

  RouterWebServer web;
  SearchResponder responder;
};

// Only the inner element matters to the reader of this answer. It has no namespace prefix, as a
// prefixed name would not be found.
HttpReply externalAddress(const char* address) {
  return {200, QByteArray("<s:Envelope><s:Body><u:GetExternalIPAddressResponse><NewExternalIPAddress>") + address +
                   "</NewExternalIPAddress></u:GetExternalIPAddressResponse></s:Body></s:Envelope>"};
}

// Matches the whole element with both tags, so asking for "0" does not also match a lease of 3600.
bool asksLease(const HttpRequest& request, const char* lease) {
  return request.body.contains(QByteArray("<NewLeaseDuration>") + lease + "</NewLeaseDuration>");
}

TEST(UPnPMap, RefusedLeaseIsAskedAgainWithoutExpiry) {
  LoopbackRouter router([](const std::string& action, const HttpRequest& request) -> HttpReply {
    // Plays a router that accepts only mappings without expiry: the first call, with 3600, gets a
    // fault, and the second, with 0, succeeds.
    if (action == "AddPortMapping") return asksLease(request, "0") ? HttpReply{200, ""} : HttpReply{500, "<Fault/>"};
    if (action == "GetExternalIPAddress") return externalAddress("203.0.113.7");
    return {500, ""};
  });
  const auto mapping = await<std::optional<Mapping>>(
      [&](auto done) { UPnP::map(40123, 3600, router.responder.router(), std::move(done)); });
  ASSERT_TRUE(mapping.has_value());
  ASSERT_TRUE(mapping->has_value());
  // The mapping keeps the control URL and the service type, which renewal and removal use later
  // without a new search.
  Mapping expected(Mapping::Method::upnp, 40123, "203.0.113.7", router.web.url(QStringLiteral("/ctl")), ipType);
  EXPECT_EQ(**mapping, expected);
  // The lease that was granted, not the 3600 asked for. The caller can tell from it that the
  // mapping does not run out.
  EXPECT_EQ((*mapping)->lifetime, 0u);

  const std::vector<std::string> actions{"/empty.xml", "/igd.xml", "AddPortMapping", "AddPortMapping",
                                         "GetExternalIPAddress"};
  // Has to hold before the code below picks requests by index: 2 and 3 are the two AddPortMapping
  // calls.
  ASSERT_EQ(router.actions(), actions);
  const auto& requests = router.web.requests();
  EXPECT_TRUE(asksLease(requests[2], "3600"));
  EXPECT_TRUE(asksLease(requests[3], "0"));
  EXPECT_EQ(requests[2].body, UPnP::envelope(ipType, "AddPortMapping",
                                             UPnP::addPortMappingArguments(40123, QStringLiteral("127.0.0.1"), 3600)));
}

TEST(UPnPMap, MappingStandsWithoutAnAddressAnswer) {
  LoopbackRouter router([](const std::string& action, const HttpRequest&) -> HttpReply {
    // Everything but the mapping itself fails, so the question for the public address gets a
    // fault.
    if (action == "AddPortMapping") return {200, ""};
    return {500, "<Fault/>"};
  });
  const auto mapping = await<std::optional<Mapping>>(
      [&](auto done) { UPnP::map(40123, 3600, router.responder.router(), std::move(done)); });
  ASSERT_TRUE(mapping.has_value());
  ASSERT_TRUE(mapping->has_value());
  // The port is open once AddPortMapping has succeeded, so a failed address lookup leaves the
  // address empty and does not discard the mapping.
  EXPECT_EQ(**mapping,
            Mapping(Mapping::Method::upnp, 40123, std::nullopt, router.web.url(QStringLiteral("/ctl")), ipType));
  EXPECT_EQ((*mapping)->lifetime, 3600u);
  const std::vector<std::string> actions{"/empty.xml", "/igd.xml", "AddPortMapping", "GetExternalIPAddress"};
  EXPECT_EQ(router.actions(), actions);
}

TEST(UPnPMap, NothingIsSearchedWithoutAnAddressOrALease) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // This table has a heading and no routes, so the local address cannot be worked out from it.
  const QString noDefaultRoute = folder.filePath(QStringLiteral("route"));
  {
    QFile file(noDefaultRoute);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\tMTU\tWindow\tIRTT\n");
  }
  struct Case {
    const char* name;
    std::optional<QString> localAddress;
    std::uint32_t lifetime;
  };
  // The second address would end up as text inside the envelope, where its closing tag would break
  // the element, so it has to be turned down beforehand. A lifetime of 0 is refused as a request,
  // although `map` itself falls back to it when a router rejects a limited lease.
  const Case cases[] = {
      {"no default route", std::nullopt, 3600},
      {"a local address that is not one", QStringLiteral("127.0.0.1</NewInternalClient>"), 3600},
      {"a lease without expiry asked for", QStringLiteral("127.0.0.1"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SearchResponder responder;
    // The responder has to be listening, or the check for no searches at the end would prove
    // nothing.
    responder.start();
    Router router = responder.router();
    // Takes effect only in the case without a local address; it replaces the machine's own route
    // table.
    router.routeTable = noDefaultRoute;
    router.localAddress = c.localAddress;
    QElapsedTimer clock;
    clock.start();
    const auto mapping =
        await<std::optional<Mapping>>([&](auto done) { UPnP::map(40123, c.lifetime, router, std::move(done)); });
    ASSERT_TRUE(mapping.has_value());
    EXPECT_FALSE(mapping->has_value());
    // An answer well before the window is over shows that no search was waited for.
    EXPECT_LT(clock.elapsed(), UPnP::searchWindowMs / 2);
    runFor(50);
    EXPECT_TRUE(responder.searches().empty());
  }
}

TEST(UPnPMap, RenewAsksTheHeldServiceForTheSameLease) {
  struct Case {
    const char* name;
    // The lease of the mapping being renewed. It decides what is asked, even though each call
    // below passes 3600.
    std::uint32_t heldLifetime;
    bool routerAccepts;
    const char* askedLease;
    // Empty where the renewal has to fail.
    std::optional<std::uint32_t> renewedLifetime;
  };
  const Case cases[] = {
      {"limited lease renewed", 3600, true, "3600", 3600},
      {"lease without expiry stays without", 0, true, "0", 0},
      {"refused renewal gives nothing, without trying lease 0", 3600, false, "3600", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RouterWebServer web([&](const HttpRequest& request) -> HttpReply {
      // The address differs from the one in the held mapping, so the test can see that renewal
      // asks for it anew.
      if (soapAction(request) == "GetExternalIPAddress") return externalAddress("198.51.100.4");
      return c.routerAccepts ? HttpReply{200, ""} : HttpReply{500, ""};
    });
    Mapping held(Mapping::Method::upnp, 40123, "203.0.113.7", web.url(QStringLiteral("/ctl")), ipType);
    // Set after construction because the constructor does not take a lifetime.
    held.lifetime = c.heldLifetime;
    Router router;
    // No search address is set, because renewal goes straight to the control URL in the held
    // mapping.
    router.localAddress = QStringLiteral("127.0.0.1");
    const auto renewed =
        await<std::optional<Mapping>>([&](auto done) { UPnP::renew(held, 40123, 3600, router, std::move(done)); });
    ASSERT_TRUE(renewed.has_value());
    ASSERT_EQ(renewed->has_value(), c.renewedLifetime.has_value());
    if (*renewed) {
      EXPECT_EQ(**renewed, Mapping(Mapping::Method::upnp, 40123, "198.51.100.4", held.controlURL, ipType));
      EXPECT_EQ((*renewed)->lifetime, *c.renewedLifetime);
    }
    ASSERT_FALSE(web.requests().empty());
    EXPECT_EQ(soapAction(web.requests()[0]), "AddPortMapping");
    EXPECT_EQ(web.requests()[0].target, "/ctl");
    EXPECT_TRUE(asksLease(web.requests()[0], c.askedLease));
    // An accepted renewal is AddPortMapping followed by the address question. After a refusal
    // neither a second lease nor the address is asked for.
    EXPECT_EQ(web.requests().size(), c.routerAccepts ? 2u : 1u);
  }
}

TEST(UPnPMap, UnmapDeletesThePortAndWaitsForTheAnswer) {
  struct Case {
    const char* name;
    int status;
  };
  // Removal reports no result, so a fault ends it in the same way as a success.
  const Case cases[] = {{"answered", 200}, {"fault is ignored", 500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RouterWebServer web([&](const HttpRequest&) { return HttpReply{c.status, ""}; });
    // Uses the PPP type where the other tests use the IP one, so the check of the body shows that
    // the type comes from the mapping.
    const Mapping held(Mapping::Method::upnp, 40123, std::nullopt, web.url(QStringLiteral("/ctl")), pppType);
    bool done = false;
    UPnP::unmap(held, [&]() { done = true; });
    // The callback comes from the event loop and not from inside the call, so a caller can finish
    // its own work first.
    EXPECT_FALSE(done);
    ASSERT_TRUE(runUntil([&]() { return done; }));
    ASSERT_EQ(web.requests().size(), 1u);
    const HttpRequest& request = web.requests()[0];
    EXPECT_EQ(request.target, "/ctl");
    EXPECT_EQ(soapAction(request), "DeletePortMapping");
    EXPECT_EQ(request.body, UPnP::envelope(pppType, "DeletePortMapping",
                                           "<NewRemoteHost></NewRemoteHost><NewExternalPort>40123</NewExternalPort>"
                                           "<NewProtocol>TCP</NewProtocol>"));
  }
}

TEST(UPnPMap, UnmapWithoutAServiceSendsNothing) {
  RouterWebServer web([](const HttpRequest&) { return HttpReply{}; });
  const Mapping natPMP(Mapping::Method::natPMP, 40123, std::nullopt, std::nullopt, std::nullopt);
  // Has a control URL but no service type. Without the type neither the SOAPAction header nor the
  // envelope can be written, so the URL alone is not enough.
  Mapping noType(Mapping::Method::upnp, 40123, std::nullopt, web.url(QStringLiteral("/ctl")), std::nullopt);
  for (const Mapping& mapping : {natPMP, noType}) {
    bool done = false;
    UPnP::unmap(mapping, [&]() { done = true; });
    EXPECT_FALSE(done);
    // Callers wait for this callback, so it has to come even when there is nothing to delete.
    ASSERT_TRUE(runUntil([&]() { return done; }));
  }
  // Gives a request that was sent after all the time to reach the server before its record is
  // checked.
  runFor(50);
  EXPECT_TRUE(web.requests().empty());
}

}  // namespace
}  // namespace tolvex::hosting
