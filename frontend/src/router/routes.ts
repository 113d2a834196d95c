// The route table. Pages load on first use; the main layout does not, so that
// moving between the "/" and "/redirect" groups keeps one layout instance.
import type { RouteRecordRaw } from 'vue-router'
import MainLayout from '@/layout/MainLayout.vue'

const TaskList = () => import('@/views/task-list/index.vue')

export const mainChildren: RouteRecordRaw[] = [
  { path: 'N0101', name: 'N0101', component: TaskList, meta: { title: '待办任务', icon: '1' } },
  { path: 'N0102', name: 'N0102', component: () => import('@/views/okr/index.vue'), meta: { title: 'OKR视图', icon: '99' } },
  { path: 'N0103', name: 'N0103', component: () => import('@/views/pomodoro/index.vue'), meta: { title: '番茄时钟', icon: '3' } },
  { path: 'N0110', name: 'N0110', component: () => import('@/views/quadrant/index.vue'), meta: { title: '四象限', icon: '10' } },
  { path: 'N0105', name: 'N0105', component: () => import('@/views/calendar/index.vue'), meta: { title: '日历视图', icon: '4' } },
  { path: 'N0107', name: 'N0107', component: () => import('@/views/memo/index.vue'), meta: { title: 'Memo闪念', icon: '11' } },
  { path: 'N0108', name: 'N0108', component: () => import('@/views/statistics/index.vue'), meta: { title: '统计', icon: '8' } },
]

export const routes: RouteRecordRaw[] = [
  { path: '/', name: 'N01', component: MainLayout, redirect: '/N0101', meta: { title: '主页' }, children: mainChildren },
  {
    path: '/redirect',
    name: 'Redirect',
    component: MainLayout,
    meta: { title: 'Redirect' },
    children: [
      { path: '/N0112', name: 'N0112', component: () => import('@/views/task-query/index.vue'), meta: { title: '查询界面' } },
      { path: '/N0113', name: 'N0113', component: () => import('@/views/focus-query/index.vue'), meta: { title: '查询界面' } },
      { path: '/N0114', name: 'N0114', component: () => import('@/views/sign-in-log/index.vue'), meta: { title: '查询界面' } },
    ],
  },
  { path: '/login', name: 'login', component: () => import('@/views/login/index.vue'), meta: { title: '登录' } },
  { path: '/404', name: 'Error404', component: MainLayout, meta: { title: '404' } },
  { path: '/401', name: 'Error401', component: TaskList, meta: { title: '401' } },
  { path: '/500', name: 'Error500', component: TaskList, meta: { title: '500' } },
  { path: '/widget/todo', name: 'WidgetTodo', component: () => import('@/widgets/TodoWidget.vue'), meta: { title: '待办' } },
  { path: '/widget/pomodoro', name: 'WidgetPomodoro', component: () => import('@/widgets/PomodoroWidget.vue'), meta: { title: '番茄钟' } },
  { path: '/widget/memo', name: 'WidgetMemo', component: () => import('@/widgets/MemoWidget.vue'), meta: { title: '闪念' } },
  { path: '/:pathMatch(.*)', name: 'Redirect404', redirect: '/N0101', meta: { title: '404' } },
]
