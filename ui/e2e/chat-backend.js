// The scripted chat side of the fake bridge, installed before it: threads and messages in
// memory, every chat request recorded in window.__streams, and a few switches a check can flip
// (window.__chat.refuseStream; failRead, a thread title whose messages cannot be read, with
// newestFirst to hand over its 32 newest rows before failing). Events are fired by the check
// through window.__fakeEmit.
(function (seed) {
  const chat = { threads: [], messages: {}, next: 1, refuseStream: null, failRead: null, newestFirst: false, surfaces: [] };
  window.__chat = chat;
  window.__streams = [];
  const clone = (v) => JSON.parse(JSON.stringify(v));
  const thread = (id) => {
    const t = chat.threads.find((x) => x.thread_id === id);
    if (!t) throw `no chat thread '${id}'`;
    return t;
  };
  chat.append = (threadId, role, content, meta = "") => {
    const list = (chat.messages[threadId] ||= []);
    const m = { message_id: chat.next++, seq: (list.at(-1)?.seq ?? 0) + 1, role, content, meta_json: meta, created_at: Math.floor(Date.now() / 1000) };
    list.push(m);
    return m;
  };
  chat.create = (title) => {
    const now = Math.floor(Date.now() / 1000);
    const t = { thread_id: `t${chat.next++}`, title, style_id: "general", system_prompt: "", provider_id: null, pinned: false, created_at: now, updated_at: now };
    chat.threads.unshift(t);
    return t;
  };
  if (seed) seed(chat);
  window.__chatAnswers = {
    chat_threads_list: () => clone(chat.threads),
    chat_threads_search: ({ query }) => clone(chat.threads.filter((t) => t.title.toLowerCase().includes(String(query).trim().toLowerCase())).map((t) => ({ thread: t, snippet: "", match_count: 1 }))),
    chat_thread_create: ({ title }) => clone(chat.create(title)),
    chat_thread_rename: ({ threadId, title }) => ((thread(threadId).title = title.trim()), true),
    chat_thread_pin: ({ threadId, pinned }) => clone(Object.assign(thread(threadId), { pinned })),
    chat_thread_delete: ({ threadId }) => ((chat.threads = chat.threads.filter((t) => t.thread_id !== threadId)), true),
    chat_thread_messages: ({ threadId }, options) => {
      const list = clone(chat.messages[threadId] || []);
      if (thread(threadId).title !== chat.failRead) return list;
      if (chat.newestFirst) options?.onNewest?.(list.slice(-32));
      throw "the store is locked";
    },
    chat_message_append: ({ threadId, role, content }) => (thread(threadId), clone(chat.append(threadId, role, content))),
    chat_messages_truncate: ({ threadId, keepSeq }) => {
      const list = chat.messages[threadId] || [];
      chat.messages[threadId] = list.filter((m) => m.seq <= keepSeq);
      return list.length - chat.messages[threadId].length;
    },
    chat_thread_update: (a) => clone(Object.assign(thread(a.threadId), { title: a.title, style_id: a.styleId, system_prompt: a.systemPrompt, provider_id: a.providerId, pinned: a.pinned })),
    llm_chat_stream: (args) => {
      if (chat.refuseStream) throw chat.refuseStream;
      window.__streams.push(args);
      return null;
    },
    llm_chat_cancel: ({ requestId }) => (window.__cancels = [...(window.__cancels || []), requestId], true),
    surfaces_list: () => ({ trust: "", install_dir: "/tmp/s", surfaces: clone(chat.surfaces) }),
  };
})
