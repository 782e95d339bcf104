#include "ctrade.h"

#include <cstring>

CTrade::CTrade() { std::memset(AccountBuffer, 0, sizeof AccountBuffer); }

void CTrade::SyncAccount() {
  if (HostAccount) HostAccount->SyncAccount(AccountBuffer);
}

int CTrade::PlaceOpenLong(int lots, double price, const String& symbol) {
  if (!HostAccount) return 0;
  const int result = HostAccount->OpenLong(price, lots, SymbolArg(symbol));
  SyncAccount();
  return result;
}

int CTrade::PlaceOpenShort(int lots, double price, const String& symbol) {
  if (!HostAccount) return 0;
  const int result = HostAccount->OpenShort(price, lots, SymbolArg(symbol));
  SyncAccount();
  return result;
}

int CTrade::PlaceCloseLong(double price, const String& symbol) {
  if (!HostAccount) return 0;
  const int result = HostAccount->CloseLong(price, 0, SymbolArg(symbol));
  SyncAccount();
  return result;
}

int CTrade::PlaceCloseShort(double price, const String& symbol) {
  if (!HostAccount) return 0;
  const int result = HostAccount->CloseShort(price, 0, SymbolArg(symbol));
  SyncAccount();
  return result;
}
