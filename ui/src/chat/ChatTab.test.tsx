// @vitest-environment jsdom
import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { expect, it } from "vitest";
import { useAppStore } from "../platform/appStore";
import { chatBackend } from "../test/chatBackend";
import { installFakeBridge, type Args } from "../test/fakeBridge";
import { ChatTab } from "./ChatTab";

it("a thread whose read failed shows the error with a way to read it again, not a greeting, and reads again", async () => {
  const backend = chatBackend();
  const thread = backend.answers.chat_thread_create!({ title: "Kettle" }) as { thread_id: string };
  backend.append(thread.thread_id, "user", "boil it");
  backend.append(thread.thread_id, "assistant", "boiled");
  const read = backend.answers.chat_thread_messages!;
  let failing = true;
  installFakeBridge("main", {
    ...backend.answers,
    chat_thread_messages: (args: Args) => {
      if (failing) throw "the store is locked";
      return read(args);
    },
  });
  useAppStore.setState({ chatThreadId: thread.thread_id });
  render(<ChatTab />);

  const alert = await screen.findByRole("alert");
  expect(alert).toHaveTextContent("the store is locked");
  expect(screen.queryByTestId("welcome")).toBeNull();
  expect(screen.queryByTitle("Stored turns in this conversation")).toBeNull();

  failing = false;
  await userEvent.click(within(alert).getByRole("button", { name: "Read again" }));
  expect(await screen.findByText("boiled")).toBeInTheDocument();
  expect(screen.queryByRole("alert")).toBeNull();
  expect(screen.getByTitle("Stored turns in this conversation")).toHaveTextContent("2 messages");
});
