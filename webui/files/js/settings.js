// The browser's settings: cookies that live 7 days. Reads the global Cookies of the js-cookie
// library that the page loads.

const DAYS = 7;

export function setting(name, fallback) {
  const value = globalThis.Cookies.get(name);
  return value === undefined ? fallback : value;
}

export function numberSetting(name, fallback) {
  const value = Number(setting(name, ''));
  return setting(name, '') === '' || Number.isNaN(value) ? fallback : value;
}

export function saveSetting(name, value) {
  globalThis.Cookies.set(name, String(value), { expires: DAYS, sameSite: 'Lax' });
}
