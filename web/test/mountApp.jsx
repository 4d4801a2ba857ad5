import { render } from "preact";
import { act } from "preact/test-utils";
import { App } from "../src/App.jsx";

// Lets answered promises and the renders they cause run to completion.
export async function flush() {
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

export async function mountApp() {
  const root = document.createElement("div");
  document.body.append(root);
  await act(() => render(<App />, root));

  const all = (selector) => [...root.querySelectorAll(selector)];
  const button = (label) => {
    const found = all("button").find((candidate) => candidate.textContent === label);
    if (!found) throw new Error(`no button "${label}"`);
    return found;
  };

  return {
    root,
    all,
    one: (selector) => root.querySelector(selector),
    text: (selector) => root.querySelector(selector)?.textContent,
    button,
    statusLine: () => root.querySelector(".summary > p.hint"),
    click: async (target) => {
      const element = typeof target === "string" ? button(target) : target;
      await act(() => element.click());
      await flush();
    },
    unmount: async () => {
      await act(() => render(null, root));
      root.remove();
    },
  };
}
