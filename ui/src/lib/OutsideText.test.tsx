import { render } from "@testing-library/react";
import type { ReactElement } from "react";
import { expect, it } from "vitest";
import type { ChatThreadView } from "../api/views";
import { ChatHeader, type ChatHeaderProps } from "../chat/header/ChatHeader";
import { Toast } from "../chat/header/toast";
import { MessageRow } from "../chat/transcript/MessageRow";
import { MessageText } from "../chat/MessageText";
import { appendFileBlocks } from "../chat/pieces";
import { ThreadRow } from "../chat/rail/ThreadRow";
import { renderVellumoUI } from "../chat/vellumo-ui/render";
import { compileVellumoUI } from "../chat/vellumo-ui/evaluate";

const RLO = "\u202e";
const thread: ChatThreadView = { thread_id: "t", title: `${RLO}gnp.exe`, style_id: "general", system_prompt: "", provider_id: null, pinned: false, created_at: 0, updated_at: 0 };
const noop = () => {};
const headerProps = { narrow: false, messageCount: 1, styleName: "General", modelLabel: `m${RLO}1`, titleEditing: false, titleDraft: "", canCopy: true, canExport: true } as const;
const tree = compileVellumoUI(`root = Stack([Text("${RLO}a"), Badge("${RLO}b"), Table(["${RLO}c"], [["${RLO}d"]]), Steps([{title: "${RLO}e"}])])`).tree!;

// Every bidi control that reached the page sits alone in an isolate, where it reorders nothing;
// the text itself is drawn whole.
it.each<[string, ReactElement, string[]]>([
  ["Markdown runs", <MessageText text={`# ${RLO}h\n\n**${RLO}bold** \`${RLO}code\` after\n\n- ${RLO}item\n\n| ${RLO}x |\n|---|\n| ${RLO}y |\n\n![${RLO}i](https://e.org/i.png)\n\n\`\`\`ts\nconst a = "${RLO}x"; // b\n\`\`\``} />, ["after", "Image: ", "// b"]],
  ["an attached file", <MessageText text={appendFileBlocks("see", [{ path: `dir/${RLO}gnp.exe`, bytes: 1, content: "x" }])} />, ["gnp.exe"]],
  ["generated UI", <>{renderVellumoUI(tree, undefined)}</>, ["a", "b", "c", "d", "e"]],
  ["a rail row", <ThreadRow thread={thread} snippet={`${RLO}snip`} model="" active={false} inFlight={{}} confirmDelete={false} onSelect={noop} onDelete={noop} onPin={noop} onRename={noop} />, ["gnp.exe", "snip"]],
  ["the header", <ChatHeader {...(headerProps as unknown as ChatHeaderProps)} thread={thread} />, ["gnp.exe", "1 message"]],
  ["a tool row", <MessageRow role="tool" text={`${RLO}out`} meta={{ tool: "surface_write", ok: true, summary: `wrote ${RLO}gnp.exe`, call_id: "c1" }} modelLabel="" />, ["gnp.exe", "out"]],
  ["a notice", <Toast text={`Renamed to “${RLO}gnp.exe”.`} />, ["gnp.exe”."]],
])("%s", (_, element, shown) => {
  const { container } = render(element);
  const walker = document.createTreeWalker(container, NodeFilter.SHOW_TEXT);
  let controls = 0;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!/[\u202a-\u202e\u2066-\u2069]/.test(node.textContent!)) continue;
    controls++;
    expect(node.textContent).toHaveLength(1);
    expect(node.parentElement!.tagName).toBe("BDI");
    expect(node.parentElement!.childNodes).toHaveLength(1);
  }
  expect(controls).toBeGreaterThan(0);
  for (const text of shown) expect(container.textContent).toContain(text);
});
