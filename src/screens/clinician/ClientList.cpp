/*
 * Shows the client names held by NetworkManager in pooled items, with a spinner until they arrive.
 * Update polls only until the list has been shown; later changes appear at the next Refresh or
 * when the object is enabled again.
 */
#include "screens/clinician/ClientList.h"

#include "data/NetworkManager.h"
#include "screens/clinician/ClientListItem.h"

namespace OrvelConnect {

namespace {

bool ListLoaded() { return NetworkManager::instance && NetworkManager::instance->clientNames.has_value(); }

}  // namespace

void ClientList::OnEnable() {
  shown = false;
  Refresh();
}

void ClientList::Start() { Refresh(); }

void ClientList::Update() {
  if (!shown && ListLoaded()) ShowList();
}

void ClientList::Refresh() {
  if (ListLoaded()) {
    ShowList();
  } else {
    ShowLoading();
  }
}

void ClientList::ShowLoading() {
  for (ClientListItem* item : itemsPool) item->gameObject()->SetActive(false);
  if (loadingSpinner) loadingSpinner->SetActive(true);
}

void ClientList::ShowList() {
  if (!ListLoaded()) return;
  shown = true;
  if (loadingSpinner) loadingSpinner->SetActive(false);
  const NetworkManager::ClientList& clients = *NetworkManager::instance->clientNames;
  // One extra item is the add button: three clients use items 0 to 2 and the button is item 3. An
  // empty list shows the button alone.
  const std::size_t count = clients.size() + 1;
  while (itemsPool.size() < count && itemTemplate) itemsPool.push_back(itemTemplate(itemsContainer));
  for (std::size_t i = 0; i < itemsPool.size(); ++i) {
    ClientListItem* item = itemsPool[i];
    // Surplus items are hidden and kept for a longer list.
    item->gameObject()->SetActive(i < count);
    if (i < clients.size()) {
      item->Setup(clients[i].first, clients[i].second);
    } else if (i == clients.size()) {
      item->SetAsAddClientBtn();
    }
  }
}

}  // namespace OrvelConnect
