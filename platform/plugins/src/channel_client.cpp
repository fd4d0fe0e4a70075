#include "clouddb/channel_client.h"

#include "clouddb/value_codec.h"
#include "engine/channels.h"
#include "plugins/names.h"

namespace clouddb {

using engine::Encodable;

namespace {

docstore::Error badReply() {
    return docstore::Error(docstore::Error::Code::Internal,
                           QStringLiteral("cloud database channel: malformed reply"));
}

// Calls `method`; `accept` turns the result into the user's callback, or answers false.
void call(engine::BinaryMessenger& messenger, const QString& method, const Encodable& args,
          std::function<bool(const Encodable&)> accept, docstore::ErrorCallback onError) {
    engine::MethodChannel(messenger, plugins::kCloudDatabaseChannel)
        .invokeMethod(
            method, args,
            [accept = std::move(accept), onError](const Encodable& result) {
                if (!accept(result) && onError) onError(badReply());
            },
            [onError](const engine::MethodError& e) {
                if (onError) onError(toError(e));
            });
}

bool done(const docstore::DoneCallback& onDone, const Encodable&) {
    if (onDone) onDone();
    return true;
}

docstore::Subscription listen(engine::BinaryMessenger& messenger, const Encodable& args,
                              std::function<bool(const Encodable&)> accept,
                              docstore::ErrorCallback onError) {
    auto subscription = std::make_shared<engine::EventSubscription>();
    std::weak_ptr<engine::EventSubscription> weak = subscription;
    *subscription = engine::EventChannelClient(messenger, plugins::kCloudDatabaseWatchChannel)
                        .listen(
                            args,
                            [accept = std::move(accept), onError, weak](const Encodable& event) {
                                if (accept(event)) return;
                                if (auto s = weak.lock()) s->cancel();
                                if (onError) onError(badReply());
                            },
                            [onError](const engine::MethodError& e) {
                                if (onError) onError(toError(e));
                            });
    return docstore::Subscription([subscription] { subscription->cancel(); });
}

}  // namespace

ChannelClient::ChannelClient(engine::BinaryMessenger& messenger) : messenger_(messenger) {}

ChannelClient::~ChannelClient() = default;

void ChannelClient::get(const QString& documentPath,
                        docstore::Callback<docstore::DocumentSnapshot> onResult,
                        docstore::ErrorCallback onError) {
    call(messenger_, QStringLiteral("get"), engine::makeMap({{QStringLiteral("path"), documentPath}}),
         [onResult](const Encodable& r) {
             auto snapshot = toDocumentSnapshot(r);
             if (!snapshot) return false;
             if (onResult) onResult(*snapshot);
             return true;
         },
         onError);
}

void ChannelClient::getQuery(const docstore::Query& query,
                             docstore::Callback<docstore::QuerySnapshot> onResult,
                             docstore::ErrorCallback onError) {
    call(messenger_, QStringLiteral("getQuery"), engine::makeMap({{QStringLiteral("query"), toEncodable(query)}}),
         [onResult](const Encodable& r) {
             auto snapshot = toQuerySnapshot(r);
             if (!snapshot) return false;
             if (onResult) onResult(*snapshot);
             return true;
         },
         onError);
}

void ChannelClient::add(const QString& collectionPath, const docstore::Map& data,
                        docstore::Callback<QString> onResult, docstore::ErrorCallback onError) {
    call(messenger_, QStringLiteral("add"),
         engine::makeMap({{QStringLiteral("collection"), collectionPath},
                          {QStringLiteral("data"), toEncodable(docstore::Value(data))}}),
         [onResult](const Encodable& r) {
             if (r.kind() != Encodable::Kind::String) return false;
             if (onResult) onResult(r.toString());
             return true;
         },
         onError);
}

void ChannelClient::set(const QString& documentPath, const docstore::Map& data, bool merge,
                        docstore::DoneCallback onDone, docstore::ErrorCallback onError) {
    call(messenger_, QStringLiteral("set"),
         engine::makeMap({{QStringLiteral("path"), documentPath},
                          {QStringLiteral("data"), toEncodable(docstore::Value(data))},
                          {QStringLiteral("merge"), merge}}),
         [onDone](const Encodable& r) { return done(onDone, r); }, onError);
}

void ChannelClient::update(const QString& documentPath, const docstore::Map& data,
                           docstore::DoneCallback onDone, docstore::ErrorCallback onError) {
    call(messenger_, QStringLiteral("update"),
         engine::makeMap({{QStringLiteral("path"), documentPath},
                          {QStringLiteral("data"), toEncodable(docstore::Value(data))}}),
         [onDone](const Encodable& r) { return done(onDone, r); }, onError);
}

void ChannelClient::remove(const QString& documentPath, docstore::DoneCallback onDone,
                           docstore::ErrorCallback onError) {
    call(messenger_, QStringLiteral("remove"), engine::makeMap({{QStringLiteral("path"), documentPath}}),
         [onDone](const Encodable& r) { return done(onDone, r); }, onError);
}

docstore::Subscription ChannelClient::watchDocument(
    const QString& documentPath, docstore::Callback<docstore::DocumentSnapshot> onValue,
    docstore::ErrorCallback onError) {
    return listen(messenger_,
                  engine::makeMap({{QStringLiteral("kind"), QStringLiteral("document")},
                                   {QStringLiteral("path"), documentPath}}),
                  [onValue](const Encodable& e) {
                      auto snapshot = toDocumentSnapshot(e);
                      if (!snapshot) return false;
                      if (onValue) onValue(*snapshot);
                      return true;
                  },
                  onError);
}

docstore::Subscription ChannelClient::watchQuery(const docstore::Query& query,
                                                 docstore::Callback<docstore::QuerySnapshot> onValue,
                                                 docstore::ErrorCallback onError) {
    return listen(messenger_,
                  engine::makeMap({{QStringLiteral("kind"), QStringLiteral("query")},
                                   {QStringLiteral("query"), toEncodable(query)}}),
                  [onValue](const Encodable& e) {
                      auto snapshot = toQuerySnapshot(e);
                      if (!snapshot) return false;
                      if (onValue) onValue(*snapshot);
                      return true;
                  },
                  onError);
}

}  // namespace clouddb
